// The control record's bytes as the edge service reads them; no connection is made.
#include "discovery/n2ncontrol.h"
#include "n2ncontroltestaccess.h"

#include <QtTest>

namespace {

// A text field's slot in the record, in bytes: it covers offset up to, but not including, offset +
// width.
struct Field
{
    int offset;
    int width;
};

// The slots adjoin without gaps: supernodeIp at 512 with width 32 ends at 544, where encryptKey
// starts, and gid ends at 1088 + 256 = 1344. The two integers checked in integersInHostOrder
// follow from there.
const QMap<QString, Field> kFields = {
    {"community", {0, 256}},  {"deviceName", {256, 256}}, {"supernodeIp", {512, 32}}, {"encryptKey", {544, 256}},
    {"virtualIp", {800, 32}}, {"uid", {832, 256}},        {"gid", {1088, 256}},
};

// The record after setParameters with text in the named field and every other text empty.
QByteArray recordWith(const QString& field, const QByteArray& text, int port = 0)
{
    // Gives the text to the one parameter whose name equals field. An empty field matches no name,
    // so every text is then empty. The pointers stay valid because text outlives the call.
    auto textFor = [&](const char* name) { return field == QLatin1String(name) ? text.constData() : ""; };
    // Every test writes to this one shared instance, so what an earlier call stored is still there
    // when the next one starts.
    N2NControl& control = *N2NControl::instance();
    control.setParameters(textFor("community"), textFor("deviceName"), textFor("supernodeIp"), port,
                          textFor("encryptKey"), textFor("virtualIp"), textFor("uid"), textFor("gid"));
    return N2NControlTestAccess::recordBytes(control, 1);
}

} // namespace

class TestN2nRecord : public QObject
{
    Q_OBJECT

private slots:
    // Fills one field at a time to its full width, so a wrong offset, a short copy or a spill into
    // a neighbour changes the bytes compared.
    void fieldsLieAtTheirOffsets()
    {
        const QByteArray record = recordWith({}, {});
        // 1344 bytes of text plus two integers of 4 bytes each.
        QCOMPARE(record.size(), 1352);
        for (auto field = kFields.cbegin(); field != kFields.cend(); ++field) {
            const QByteArray marker(field->width, 'x');
            const QByteArray filled = recordWith(field.key(), marker);
            QVERIFY2(filled.mid(field->offset, field->width) == marker, qPrintable(field.key()));
            // Also proves that the previous round's text is gone: a community left over from the
            // round before would make the count for deviceName 512 instead of 256.
            QVERIFY2(filled.count('x') == field->width, qPrintable(field.key()));
        }
    }

    void textsAreCutAndZeroFilled_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("length");
        for (const char* field : {"community", "encryptKey", "uid", "gid"}) {
            // One below the width, exactly the width and 44 above it. At 256 no byte is left for a
            // terminating zero.
            for (int length : {0, 1, 255, 256, 300}) {
                QTest::addRow("%s of %d bytes", field, length) << field << length;
            }
        }
        for (const char* field : {"supernodeIp", "virtualIp"}) {
            for (int length : {0, 31, 32, 40}) {
                QTest::addRow("%s of %d bytes", field, length) << field << length;
            }
        }
    }

    void textsAreCutAndZeroFilled()
    {
        QFETCH(QString, field);
        QFETCH(int, length);
        QByteArray text;
        for (int i = 0; i < length; ++i) {
            // A running alphabet, so that a shifted or reordered copy differs from the source,
            // which a single repeated letter would hide.
            text.append(char('a' + i % 26));
        }
        // The row's name must be a key of kFields, since an unknown key yields a Field of width 0
        // and leaves no bytes to compare.
        const Field place = kFields.value(field);
        const QByteArray bytes = recordWith(field, text).mid(place.offset, place.width);
        const int kept = qMin(length, place.width);
        QCOMPARE(bytes.left(kept), text.left(kept));
        // 31 bytes in a 32-byte field leave one zero to check; from 32 bytes on both sides are
        // empty.
        QCOMPARE(bytes.mid(kept), QByteArray(place.width - kept, '\0'));
    }

    void integersInHostOrder()
    {
        const QByteArray start = recordWith({}, {}, 7654);
        // Reads the record again without setParameters, so the port from the start record must
        // still be in it and only the last integer differs.
        const QByteArray stop = N2NControlTestAccess::recordBytes(*N2NControl::instance(), 0);
        if (Q_BYTE_ORDER != Q_LITTLE_ENDIAN) {
            QSKIP("the expected bytes are those of a little-endian host");
        }
        // 7654 is 0x1DE6, stored lowest byte first as e6 1d 00 00.
        QCOMPARE(start.mid(1344, 4), QByteArray::fromHex("e61d0000"));
        QCOMPARE(start.mid(1348, 4), QByteArray::fromHex("01000000"));
        QCOMPARE(stop.mid(1344, 4), QByteArray::fromHex("e61d0000"));
        QCOMPARE(stop.mid(1348, 4), QByteArray::fromHex("00000000"));
    }
};

QTEST_MAIN(TestN2nRecord)
#include "tst_n2n_record.moc"
