// The bounded picture decoder: pictures whose headers promise gigabytes are refused before anything is decoded and
// the memory stays far below them; pictures of every format it reads are decoded and scaled down.
#include "hugepng.h"
#include "picturebombs.h"
#include "processmemory.h"
#include "scaledpicture.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr qint64 kBound = 256 * 1024 * 1024;
constexpr int kEdge = 256;
constexpr qint64 kMostGrowthKb = 300 * 1024;

using Writer = std::function<bool(const QString&)>;

Writer savedAs(QImage image, const char* format)
{
    return [image, format](const QString& path) { return image.save(path, format); };
}

Writer bytes(const QByteArray& content)
{
    return [content](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    };
}

QImage picture(int width, int height, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(width, height, format);
    image.fill(Qt::darkMagenta);
    return image;
}

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray content;
    QBuffer buffer(&content);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return content;
}

} // namespace

class TestScaledPicture : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_folder.isValid()); }

    void picturesWithinTheBound_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<Writer>("write");
        QTest::addColumn<bool>("tooLarge");
        QTest::addColumn<QSize>("shown");
        for (const PictureFixture& fixture : pictureBombsAndPhoto()) {
            QTest::newRow(fixture.row) << fixture.fileName << Writer(fixture.write) << fixture.bomb
                                       << (fixture.bomb ? QSize() : QSize(256, 192));
        }
        QTest::newRow("GIF on a screen of 400 x 300")
            << "small.gif" << bytes(gifOnScreen(400, 300)) << false << QSize(256, 192);
        QTest::newRow("ICO of 64 x 64") << "small.ico" << savedAs(picture(64, 64, QImage::Format_ARGB32), "ico")
                                        << false << QSize(64, 64);
        QTest::newRow("ICO holding a PNG of 48 x 48")
            << "png.ico" << bytes(icoHolding(encoded(picture(48, 48), "png"))) << false << QSize(48, 48);
        QTest::newRow("BMP of 300 x 200")
            << "small.bmp" << savedAs(picture(300, 200), "bmp") << false << QSize(256, 170);
        QTest::newRow("16-bit PNG of 300 x 200")
            << "deep.png" << savedAs(picture(300, 200, QImage::Format_RGBA64), "png") << false << QSize(256, 170);
        QTest::newRow("PNG named as a JPEG")
            << "named.jpg" << savedAs(picture(120, 90), "png") << false << QSize(120, 90);
        QTest::newRow("grey PNG of 8000 x 8000, decoded whole")
            << "grey.png" << Writer([](const QString& path) { return writeHugePng(path, 8000, PngPixels::Grey8); })
            << false << QSize(256, 256);
        QTest::newRow("text") << "notes.png" << bytes("not a picture at all") << false << QSize();
    }

    // Each picture is decoded or refused from its headers, with the memory below what a bomb's decoding would take.
    void picturesWithinTheBound()
    {
        QFETCH(QString, fileName);
        QFETCH(Writer, write);
        QFETCH(bool, tooLarge);
        QFETCH(QSize, shown);
        const QString path = m_folder.filePath(fileName);
        QVERIFY(write(path));
        resetPeakResident();
        const qint64 before = peakResidentKb();
        const ScaledPicture read = readScaledPicture(path, kEdge, kBound);
        const qint64 grownKb = peakResidentKb() - before;
        QCOMPARE(read.tooLarge, tooLarge);
        QCOMPARE(read.image.isNull(), shown.isEmpty());
        if (!shown.isEmpty()) {
            QCOMPARE(read.image.size(), shown);
        }
        QVERIFY2(grownKb < kMostGrowthKb, qPrintable(QStringLiteral("%1 kB").arg(grownKb)));
    }

    void boundIsTheCallers_data()
    {
        QTest::addColumn<qint64>("bound");
        QTest::addColumn<bool>("tooLarge");
        // Decoded, the picture takes 16 MB at 32 bits a pixel.
        QTest::newRow("below") << qint64(8 * 1024 * 1024) << true;
        QTest::newRow("above") << qint64(64 * 1024 * 1024) << false;
    }

    void boundIsTheCallers()
    {
        QFETCH(qint64, bound);
        QFETCH(bool, tooLarge);
        QByteArray content = encoded(picture(2000, 2000), "png");
        QBuffer device(&content);
        QVERIFY(device.open(QIODevice::ReadOnly));
        const ScaledPicture read = readScaledPicture(device, kEdge, bound);
        QCOMPARE(read.tooLarge, tooLarge);
        QCOMPARE(read.image.isNull(), tooLarge);
    }

private:
    QTemporaryDir m_folder;
};

QTEST_GUILESS_MAIN(TestScaledPicture)
#include "tst_scaled_picture.moc"
