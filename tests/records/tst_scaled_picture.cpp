// The bounded picture decoder: crafted pictures are refused or shown scaled with the memory of this process and of the
// decoder helper far below what their readers would take unbounded, and within the time limit; pictures of every
// format the windows show are decoded and scaled down, no other is read; a helper past its time limit or gone only
// fails its own picture.
#include "craftedpictures.h"
#include "decodetimes.h"
#include "picturebombs.h"
#include "picturedecoders.h"
#include "processmemory.h"
#include "scaledpicture.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <future>

namespace {

constexpr qint64 kBound = 128 * 1024 * 1024;
constexpr int kEdge = 256;
constexpr qint64 kMostGrowthKb = 300 * 1024;
const QByteArray kHelper = "pairdesk-picture-decoder";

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

bool fits(const QImage& image)
{
    return !image.isNull() && std::max(image.width(), image.height()) <= kEdge;
}

} // namespace

class TestScaledPicture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        QVERIFY(QFile::exists(pictureDecoderProgram(installedPictureDecoder())));
        init();
        setPictureDecoderSettings([this] { return m_settings; });
        // The helper's own memory once it decoded a small picture: what the pictures add is counted from there.
        QVERIFY(!readPicture(savedAs(picture(64, 64), "png"), "baseline.png").image.isNull());
        m_helperBaselineKb = childrenPeakResidentKb(kHelper);
        QVERIFY(m_helperBaselineKb > 0);
    }

    // Pictures that must be shown get a limit for a busy machine; the tests of the limit set their own.
    void init()
    {
        m_settings =
            PictureDecoderSettings{pictureDecoderProgram(installedPictureDecoder()), DecodeTimes::kShownLimitMs, 2};
    }

    void cleanupTestCase() { setPictureDecoderSettings({}); }

    void craftedPictures_data() { addCraftedPictureRows(kBound); }

    // Each crafted picture is refused or shown fitted into the edge, within the time, with this process and the
    // helper growing by less than 300 MiB; a normal picture is shown.
    void craftedPictures()
    {
        QFETCH(QString, fileName);
        QFETCH(Writer, write);
        QFETCH(bool, mustShow);
        m_settings.timeLimitMs = DecodeTimes::limitMs(mustShow);
        const QString path = m_folder.filePath(fileName);
        QVERIFY(write(path));
        resetPeakResident();
        const qint64 before = peakResidentKb();
        QElapsedTimer clock;
        clock.start();
        const ScaledPicture read = readScaledPicture(path, kEdge, kBound);
        const qint64 elapsedMs = clock.elapsed();
        const qint64 grownKb = peakResidentKb() - before;
        const qint64 helperGrownKb = childrenPeakResidentKb(kHelper) - m_helperBaselineKb;
        QFile::remove(path);
        QVERIFY2(read.tooLarge ? read.image.isNull() : fits(read.image),
                 qPrintable(QStringLiteral("%1 x %2").arg(read.image.width()).arg(read.image.height())));
        QCOMPARE(read.sourceSize.isValid(), !read.image.isNull());
        if (mustShow) {
            QVERIFY(fits(read.image));
        }
        QVERIFY2(elapsedMs < DecodeTimes::mostMs(m_settings.timeLimitMs),
                 qPrintable(QStringLiteral("%1 ms").arg(elapsedMs)));
        QVERIFY2(grownKb < kMostGrowthKb, qPrintable(QStringLiteral("%1 kB").arg(grownKb)));
        QVERIFY2(helperGrownKb < kMostGrowthKb, qPrintable(QStringLiteral("helper %1 kB").arg(helperGrownKb)));
        qInfo().noquote() << QStringLiteral("%1 ms, helper +%2 kB,").arg(elapsedMs).arg(helperGrownKb)
                          << (read.tooLarge         ? "refused"
                              : read.image.isNull() ? "unreadable"
                                                    : "shown");
    }

    void formats_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<Writer>("write");
        QTest::addColumn<QSize>("shown");
        QTest::addColumn<QSize>("sourceSize");
        QTest::newRow("GIF on a screen of 400 x 300")
            << "small.gif" << bytes(gifOnScreen(400, 300)) << QSize(256, 192) << QSize(400, 300);
        QTest::newRow("ICO of 64 x 64") << "small.ico" << savedAs(picture(64, 64, QImage::Format_ARGB32), "ico")
                                        << QSize(64, 64) << QSize(64, 64);
        QTest::newRow("ICO holding a PNG of 48 x 48")
            << "png.ico" << bytes(icoHolding(encodedPicture(picture(48, 48), "png"))) << QSize(48, 48) << QSize(48, 48);
        QTest::newRow("BMP of 300 x 200")
            << "small.bmp" << savedAs(picture(300, 200), "bmp") << QSize(256, 170) << QSize(300, 200);
        QTest::newRow("16-bit PNG of 300 x 200")
            << "deep.png" << savedAs(picture(300, 200, QImage::Format_RGBA64), "png") << QSize(256, 170)
            << QSize(300, 200);
        QTest::newRow("palette PNG of 300 x 200")
            << "palette.png" << savedAs(picture(300, 200, QImage::Format_Indexed8), "png") << QSize(256, 170)
            << QSize(300, 200);
        QTest::newRow("PNG named as a JPEG")
            << "named.jpg" << savedAs(picture(120, 90), "png") << QSize(120, 90) << QSize(120, 90);
        QTest::newRow("SVG of 512 x 256")
            << "small.svg" << bytes(svgWithCanvas(512, 256, 3)) << QSize(256, 128) << QSize(512, 256);
        QTest::newRow("text") << "notes.png" << bytes("not a picture at all") << QSize() << QSize();
        // Formats the toolkit reads but the windows never showed are not read, whatever their name.
        QTest::newRow("PBM of 12000 x 12000")
            << "bits.png" << bytes(QByteArray("P4\n12000 12000\n") + QByteArray(1500 * 12000, '\x55')) << QSize()
            << QSize();
        QTest::newRow("XPM") << "icon.png" << savedAs(picture(16, 16), "xpm") << QSize() << QSize();
        QTest::newRow("PPM") << "photo.ppm" << savedAs(picture(30, 20), "ppm") << QSize() << QSize();
    }

    // Pictures of the formats the windows show are decoded and fitted, their own size coming with them; others are
    // not read.
    void formats()
    {
        QFETCH(QString, fileName);
        QFETCH(Writer, write);
        QFETCH(QSize, shown);
        QFETCH(QSize, sourceSize);
        const ScaledPicture read = readPicture(write, fileName);
        QVERIFY(!read.tooLarge);
        QCOMPARE(read.image.size(), shown.isValid() ? shown : QSize(0, 0));
        QCOMPARE(read.sourceSize, sourceSize);
    }

    void boundIsTheCallers_data()
    {
        QTest::addColumn<qint64>("bound");
        QTest::addColumn<bool>("tooLarge");
        // Decoded, the picture takes 64 MB at 32 bits a pixel.
        QTest::newRow("below") << qint64(8 * 1024 * 1024) << true;
        QTest::newRow("above") << qint64(128 * 1024 * 1024) << false;
    }

    // A picture in memory goes to the helper as bytes, under the caller's bound.
    void boundIsTheCallers()
    {
        QFETCH(qint64, bound);
        QFETCH(bool, tooLarge);
        QByteArray content = encodedPicture(picture(4000, 4000), "png");
        QBuffer device(&content);
        QVERIFY(device.open(QIODevice::ReadOnly));
        const ScaledPicture read = readScaledPicture(device, kEdge, bound);
        QCOMPARE(read.tooLarge, tooLarge);
        QCOMPARE(read.image.isNull(), tooLarge);
    }

    // A decode past the time limit is ended and refused, the next picture is decoded by a new helper, and no helper
    // is left unreaped.
    void overrunIsEnded()
    {
        m_settings.timeLimitMs = 1000;
        QElapsedTimer clock;
        clock.start();
        const ScaledPicture slow = readPicture(bytes(jpegWithScans(3000)), "scans.jpg");
        QVERIFY(slow.tooLarge);
        QVERIFY(slow.image.isNull());
        QVERIFY2(clock.elapsed() < DecodeTimes::mostMs(1000), qPrintable(QString::number(clock.elapsed())));
        m_settings.timeLimitMs = DecodeTimes::kShownLimitMs;
        QVERIFY(!readPicture(savedAs(picture(300, 200), "png"), "after.png").image.isNull());
        QCOMPARE(childProcesses(kHelper, true), QList<qint64>());
    }

    // While one helper is held by a picture past the time limit, another decodes a normal picture at once.
    void overrunHoldsOnlyItsOwnHelper()
    {
        m_settings.timeLimitMs = 3000;
        const QString slow = m_folder.filePath(QStringLiteral("held.jpg"));
        QVERIFY(bytes(jpegWithScans(3000))(slow));
        std::future<ScaledPicture> held =
            std::async(std::launch::async, [slow] { return readScaledPicture(slow, kEdge, kBound); });
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!readPicture(savedAs(picture(300, 200), "png"), "beside.png").image.isNull());
        QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(held.get().tooLarge);
    }

    // A helper that died between pictures is replaced: the next picture is decoded.
    void goneHelperIsReplaced()
    {
        QVERIFY(!readPicture(savedAs(picture(30, 20), "png"), "first.png").image.isNull());
        const QList<qint64> helpers = childProcesses(kHelper);
        QVERIFY(!helpers.isEmpty());
        for (const qint64 pid : helpers) {
            ::kill(pid_t(pid), SIGKILL);
        }
        QTRY_COMPARE(childProcesses(kHelper).size(), 0);
        const ScaledPicture read = readPicture(savedAs(picture(30, 20), "png"), "second.png");
        QCOMPARE(read.image.size(), QSize(30, 20));
    }

private:
    ScaledPicture readPicture(const Writer& write, const QString& fileName)
    {
        const QString path = m_folder.filePath(fileName);
        if (!write(path)) {
            return ScaledPicture();
        }
        return readScaledPicture(path, kEdge, kBound);
    }

    QTemporaryDir m_folder;
    PictureDecoderSettings m_settings;
    qint64 m_helperBaselineKb = 0;
};

QTEST_GUILESS_MAIN(TestScaledPicture)
#include "tst_scaled_picture.moc"
