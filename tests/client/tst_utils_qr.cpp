// Utils' QR pictures: sizes, colours and the untouched picture on failure, and a real decoder reading them.
#include "toolrun.h"
#include "utils.h"

#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// 40 characters, which the size test expects to need version 4, a square of 33 modules.
const QString kPairingText = QStringLiteral("pv=13&host=desk&code=123456&ip=127.0.0.1");

// Smoothed scaling would leave grey pixels at the module edges. Comparing whole QRgb values also
// rejects a pixel that is not fully opaque.
bool onlyBlackAndWhite(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (pixel != qRgb(0, 0, 0) && pixel != qRgb(255, 255, 255)) {
                return false;
            }
        }
    }
    return true;
}

// The picture with a quiet zone of margin white pixels, as a reader expects on paper.
QImage withQuietZone(const QImage& code, int margin)
{
    // The margin is added on both sides: a picture of 66 pixels with a margin of 8 becomes 82.
    QImage padded(code.width() + 2 * margin, code.height() + 2 * margin, QImage::Format_RGB32);
    padded.fill(Qt::white);
    // The temporary painter is destroyed at the end of this statement, so painting has finished
    // before the image is returned.
    QPainter(&padded).drawImage(margin, margin, code);
    return padded;
}

} // namespace

class TestUtilsQr : public QObject
{
    Q_OBJECT

private slots:
    void pictureSize_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("scale");
        // A version v code has 17 + 4v modules a side, and the side is that times the scale, with
        // no quiet zone: 25 * 2 = 50, 29 * 4 = 116 and 33 * 2 = 66.
        QTest::addColumn<int>("side");
        QTest::newRow("short text, version 2") << QStringLiteral("hello") << 2 << 50;
        QTest::newRow("30 letters, version 3") << QStringLiteral("abcdefghijklmnopqrstuvwxyzabcd") << 4 << 116;
        QTest::newRow("pairing text, version 4") << kPairingText << 2 << 66;
    }

    void pictureSize()
    {
        QFETCH(QString, text);
        QFETCH(int, scale);
        QFETCH(int, side);
        QPixmap pixmap;
        // getQRcode takes no scale, so the rows with scale 2 also pin down the scale it uses. The
        // other row goes through the function that takes one.
        if (scale == 2) {
            pixmap = Utils::getQRcode(text);
        } else {
            Utils::getGernerateQRCode(text, pixmap, scale);
        }

        const QImage image = pixmap.toImage();
        QCOMPARE(image.size(), QSize(side, side));
        // The finder pattern starts in the very corner, so a white pixel here would mean an added
        // margin.
        QCOMPARE(image.pixel(0, 0), qRgb(0, 0, 0));
        QVERIFY(onlyBlackAndWhite(image));
    }

    void emptyTextGivesNullPicture() { QVERIFY(Utils::getQRcode(QString()).isNull()); }

    void failureLeavesThePicture_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("scale");
        QTest::newRow("empty text") << QString() << 2;
        // A QR code holds at most 2953 bytes, in version 40 at the lowest error correction, so
        // this text cannot be encoded.
        QTest::newRow("3000 bytes") << QString(3000, QLatin1Char('x')) << 2;
        QTest::newRow("scale 0") << QStringLiteral("hello") << 0;
    }

    void failureLeavesThePicture()
    {
        QFETCH(QString, text);
        QFETCH(int, scale);
        QPixmap pixmap(7, 7);
        pixmap.fill(Qt::red);
        // The key changes whenever a pixmap is painted on or replaced. It is read after fill(),
        // and an equal key afterwards shows that the failed call did not touch the picture.
        const qint64 before = pixmap.cacheKey();

        Utils::getGernerateQRCode(text, pixmap, scale);

        QCOMPARE(pixmap.cacheKey(), before);
        QCOMPARE(pixmap.size(), QSize(7, 7));
    }

    void decoderReadsThePairingText()
    {
        // Has to match the scale getQRcode draws with, because the quiet zone is counted in
        // modules.
        constexpr int kModulePixels = 2;
        const QImage code = Utils::getQRcode(kPairingText).toImage();
        // Four modules of white on each side give 66 + 16 = 82 pixels, enlarged four times to 328.
        // A whole factor with the fast transformation keeps the module edges sharp for the
        // decoder.
        const QImage printed =
            withQuietZone(code, 4 * kModulePixels)
                .scaled(4 * (code.width() + 8 * kModulePixels), 4 * (code.height() + 8 * kModulePixels),
                        Qt::IgnoreAspectRatio, Qt::FastTransformation);
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("pairing.png"));
        QVERIFY(printed.save(file, "PNG"));

        // --raw prints the text without the symbol type in front and -q drops the statistics. The
        // line end that remains is removed by trimmed().
        const ToolResult zbar =
            runTool(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), file});
        QCOMPARE(zbar.exitCode, 0);
        QCOMPARE(QString::fromUtf8(zbar.output).trimmed(), kPairingText);
    }
};

QTEST_MAIN(TestUtilsQr)
#include "tst_utils_qr.moc"
