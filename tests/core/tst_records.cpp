// Records: TransferResult over a real bus signal as the plug-ins read it; FileTask copies.
#include "clienttypes.h"
#include "transferresult.h"
#include "utils/daemonrecords.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QSignalSpy>
#include <QtTest>

class ResultReceiver : public QObject
{
    Q_OBJECT
public:
    TransferResult result;
    qulonglong context = 0;

public slots:
    void onResult(const TransferResult& r, qulonglong ctx)
    {
        result = r;
        context = ctx;
        // Emitted after both fields are stored, so whoever waits for it reads a complete pair.
        emit received();
    }

signals:
    void received();
};

class TestRecords : public QObject
{
    Q_OBJECT

private slots:
    // Has to precede the tests: without the registration QtDBus has no signature for
    // TransferResult and cannot put one into a message.
    void initTestCase()
    {
        registerDaemonRecordTypes();
        registerClientTypes();
    }

    // One byte, two strings, two unsigned 64-bit numbers and a signed 32-bit one. Readers decode
    // by this layout, so reordering or widening a field breaks them.
    void transferResultSignature()
    {
        QVERIFY(QMetaType::type("TransferResult") != 0);
        QCOMPARE(QByteArray(QDBusMetaType::typeToSignature(qMetaTypeId<TransferResult>())), QByteArray("(ysstti)"));
    }

    void transferResultOverTheBus_data()
    {
        QTest::addColumn<TransferResult>("sent");
        QTest::newRow("default") << TransferResult{};
        // The values sit where a wrong type would show: 2^40 + 3 does not fit 32 bits, 2^63 turns
        // negative in a signed number, -5 needs a signed one, and the text goes beyond Latin-1.
        QTest::newRow("full") << TransferResult{
            9, QStringLiteral("ü/ä 文件"), QStringLiteral("60000"), (quint64(1) << 40) + 3, quint64(1) << 63, -5};
    }

    void transferResultOverTheBus()
    {
        QFETCH(TransferResult, sent);
        // A second connection with its own name, so the record travels through the bus and is
        // marshalled and read back.
        QDBusConnection receiverBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "receiver");
        ResultReceiver receiver;
        // The empty service name accepts the signal from any sender.
        QVERIFY(receiverBus.connect(
            QString(), QStringLiteral("/daemon/fileservice"), QStringLiteral("com.vorlen.daemon.fileservice"),
            QStringLiteral("sigTransferResult"), &receiver, SLOT(onResult(TransferResult, qulonglong))));
        QSignalSpy spy(&receiver, &ResultReceiver::received);

        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/daemon/fileservice"),
                                                         QStringLiteral("com.vorlen.daemon.fileservice"),
                                                         QStringLiteral("sigTransferResult"));
        signal << QVariant::fromValue(sent) << qulonglong(77);
        QVERIFY(QDBusConnection::sessionBus().send(signal));

        // send() only reports that the message was queued; its arrival shows here.
        QVERIFY(spy.wait(5000));
        QVERIFY(receiver.result == sent);
        QCOMPARE(receiver.context, qulonglong(77));
        // Frees the name. Otherwise connectToBus() would hand the next row this same connection.
        QDBusConnection::disconnectFromBus("receiver");
    }

    // The changed list has to be assigned back, because toStringList() returns a copy of what the
    // QVariant holds.
    void fileTaskCopyIsIndependent()
    {
        FileTask original;
        original.arg1 = QStringList{QStringLiteral("/a")};
        FileTask copy = original;
        QStringList list = copy.arg1.toStringList();
        list << QStringLiteral("/b");
        copy.arg1 = list;
        QCOMPARE(original.arg1.toStringList(), QStringList{QStringLiteral("/a")});
        QCOMPARE(copy.arg1.toStringList().size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
