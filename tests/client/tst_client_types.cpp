// Client record types: defaults, the record-row conversion and the registration at load time.
#include "dealdata.h"
#include "iteminfo.h"
#include "transferresult.h"
#include "transmissiondatainfo.h"

#include <QDBusMetaType>
#include <QtTest>

#include <ctime>

namespace {

// Taken in main() before anything of the test runs.
bool g_transferResultKnownAtStart = false;
QByteArray g_transferResultSignatureAtStart;

// Flattens a record into one list, so a single QCOMPARE covers all eight fields. The order here is
// the order of the expected lists in fromRecordRow_data; change both together.
QVariantList fields(const TransmissionDataInfo& info)
{
    return {info.Info,   info.Type,   info.Time,    info.TaskId,
            info.Status, info.Sender, info.Percent, QVariant::fromValue(info.Size)};
}

} // namespace

class TestClientTypes : public QObject
{
    Q_OBJECT

private slots:
    // Checks values that main() captured before it created the application or the test object, so
    // the registration has to come from static initialisation. Asking for the type here instead
    // would also pass if something had registered it later.
    void transferResultRegisteredWhenLoaded()
    {
        QVERIFY(g_transferResultKnownAtStart);
        // In D-Bus notation this is a struct of a byte, two strings, two unsigned 64-bit numbers
        // and a 32-bit integer. Reordering or retyping the streamed fields changes it.
        QCOMPARE(g_transferResultSignatureAtStart, QByteArray("(ysstti)"));
        QVERIFY(QMetaType::type("TransmissionDataInfo") != 0);
    }

    void defaults_data()
    {
        QTest::addColumn<QVariant>("actual");
        QTest::addColumn<QVariant>("expected");
        QTest::addColumn<bool>("textMustNotBeNull");

        const TransmissionDataInfo record;
        // Empty but not null. QString treats null and empty as equal, so comparing with this value
        // cannot tell them apart; the third column asks for that extra check.
        const QString empty = QStringLiteral("");
        QTest::newRow("TransmissionDataInfo.Info") << QVariant(record.Info) << QVariant(empty) << true;
        QTest::newRow("TransmissionDataInfo.Type") << QVariant(record.Type) << QVariant(empty) << true;
        QTest::newRow("TransmissionDataInfo.Time") << QVariant(record.Time) << QVariant(empty) << true;
        QTest::newRow("TransmissionDataInfo.TaskId") << QVariant(record.TaskId) << QVariant(empty) << true;
        QTest::newRow("TransmissionDataInfo.Status") << QVariant(record.Status) << QVariant(empty) << true;
        QTest::newRow("TransmissionDataInfo.Sender") << QVariant(record.Sender) << QVariant(empty) << true;
        QTest::newRow("TransmissionDataInfo.Percent") << QVariant(record.Percent) << QVariant(0) << false;
        // The expected value is an int while the field is wider; this works because QVariant
        // compares numbers of different types by value.
        QTest::newRow("TransmissionDataInfo.Size") << QVariant::fromValue(record.Size) << QVariant(0) << false;

        const ItemInfo item;
        QTest::newRow("ItemInfo.name") << QVariant(item.name) << QVariant(empty) << false;
        QTest::newRow("ItemInfo.kind") << QVariant(item.kind) << QVariant(empty) << false;
        QTest::newRow("ItemInfo.iconName") << QVariant(item.iconName) << QVariant(empty) << false;
        QTest::newRow("ItemInfo.path") << QVariant(item.path) << QVariant(empty) << false;

        const DealData deal;
        QTest::newRow("DealData.taskId") << QVariant::fromValue(deal.taskId) << QVariant(0) << false;
        QTest::newRow("DealData.sender") << QVariant(deal.sender) << QVariant(empty) << false;
        QTest::newRow("DealData.operation") << QVariant(deal.operation) << QVariant(0) << false;
        QTest::newRow("DealData.type") << QVariant(deal.type) << QVariant(empty) << false;
        QTest::newRow("DealData.info") << QVariant(deal.info) << QVariant(empty) << false;
        QTest::newRow("DealData.size") << QVariant::fromValue(deal.size) << QVariant(0) << false;
        // An invalid time has no useful value to compare, so the row compares its validity as a
        // bool.
        QTest::newRow("DealData.time is invalid") << QVariant(deal.time.isValid()) << QVariant(false) << false;
        QTest::newRow("DealData.percent") << QVariant(deal.percent) << QVariant(0) << false;
    }

    void defaults()
    {
        QFETCH(QVariant, actual);
        QFETCH(QVariant, expected);
        QFETCH(bool, textMustNotBeNull);
        QCOMPARE(actual, expected);
        if (textMustNotBeNull) {
            QVERIFY(!actual.toString().isNull());
        }
    }

    void fromRecordRow_data()
    {
        QTest::addColumn<QVariantMap>("row");
        QTest::addColumn<QVariantList>("expected");

        // Noon on 2024-03-01 in UTC is 1709294400 seconds since the epoch, kept as text. The size
        // 5000000000 is above the 32-bit limit of 4294967295, so a narrower conversion on the way
        // would show. The TesselId column has no field and is ignored.
        QTest::newRow("received file")
            << QVariantMap{{"Info", "/home/u/Downloads/a.jpg"},
                           {"Type", "IMAGE"},
                           {"Time", "2024-03-01 12:00:00"},
                           {"TaskId", "77"},
                           {"Status", "SUCCEED"},
                           {"Sender", "phone-a"},
                           {"Percent", "42"},
                           {"Size", "5000000000"},
                           {"TesselId", "acc"}}
            << QVariantList{"/home/u/Downloads/a.jpg", "IMAGE", "1709294400", "77", "SUCCEED", "phone-a", 42,
                            Q_UINT64_C(5000000000)};
        QTest::newRow("numbers as the database returns them")
            << QVariantMap{{"Percent", 100}, {"Size", qlonglong(12)}, {"Sender", ""}}
            << QVariantList{"", "", "", "", "", "", 100, Q_UINT64_C(12)};
        QTest::newRow("missing columns") << QVariantMap() << QVariantList{"", "", "", "", "", "", 0, Q_UINT64_C(0)};
        // Typed null values must end up like missing columns: non-null empty text and zero.
        QTest::newRow("null values") << QVariantMap{{"Info", QVariant(QVariant::String)},
                                                    {"Percent", QVariant(QVariant::Int)}}
                                     << QVariantList{"", "", "", "", "", "", 0, Q_UINT64_C(0)};
        // A time in another format gives empty text, neither the raw string nor "0".
        QTest::newRow("unparseable time")
            << QVariantMap{{"Time", "01.03.2024 12:00"}} << QVariantList{"", "", "", "", "", "", 0, Q_UINT64_C(0)};
        // This one matches the expected pattern but names a day that does not exist, so checking
        // the shape alone is not enough.
        QTest::newRow("impossible date") << QVariantMap{{"Time", "2024-02-30 12:00:00"}}
                                         << QVariantList{"", "", "", "", "", "", 0, Q_UINT64_C(0)};
    }

    void fromRecordRow()
    {
        QFETCH(QVariantMap, row);
        QFETCH(QVariantList, expected);
        // The leading :: is needed: inside the class the plain name finds this test slot, which
        // hides the free function.
        const TransmissionDataInfo info = ::fromRecordRow(row);
        QCOMPARE(fields(info), expected);
        for (const QString& text : {info.Info, info.Type, info.Time, info.TaskId, info.Status, info.Sender}) {
            QVERIFY(!text.isNull());
        }
    }
};

int main(int argc, char* argv[])
{
    // Has to stay ahead of everything else in main(). The lookup returns 0 for a name that is not
    // registered.
    const int transferResultType = QMetaType::type("TransferResult");
    g_transferResultKnownAtStart = transferResultType != 0;
    g_transferResultSignatureAtStart = QDBusMetaType::typeToSignature(transferResultType);

    // Record times are local time; the expected seconds are for UTC.
    qputenv("TZ", "UTC");
    // Makes the C library take up the new TZ value. In a zone one hour ahead of UTC, the "received
    // file" row would give 1709290800 instead.
    tzset();

    QCoreApplication app(argc, argv);
    TestClientTypes test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_client_types.moc"
