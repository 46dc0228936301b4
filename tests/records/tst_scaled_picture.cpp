// The bounded picture decoder: crafted pictures are refused or shown scaled with the memory of this process and of the
// decoder helper far below what their readers would take unbounded, and within the time limit; pictures of every
// format the windows show are decoded and scaled down, no other is read; a helper past its time limit or gone only
// fails its own picture.
#include "craftedpictures.h"
#include "decodetimes.h"
#include "hugepng.h"
#include "picturebombs.h"
#include "picturedecoders.h"
#include "processmemory.h"
#include "scaledpicture.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <future>

namespace {

constexpr qint64 kBound = 128 * 1024 * 1024;
constexpr int kEdge = 256;
constexpr qint64 kMostGrowthKb = 300 * 1024;
// The callers' bound: the daemon's and the plug-ins' settings.
constexpr qint64 kCallersBound = 256 * 1024 * 1024;
// The edges the callers ask: the album's icons, the large thumbnail, the history's pictures.
constexpr int kCallersEdges[] = {128, 256, 396};
// A progressive JPEG of 4096 x 4096 keeps every block's coefficients while it decodes: 32 MiB.
constexpr qint64 kScansJpegCoefficientsKb = 32 * 1024;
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

// Whether the process pid runs: it exists and is not a zombie.
bool runs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) != "Z";
}

// The child (--decode <path> <limit ms>): decodes a small picture, then the picture at path under the limit, and
// prints "baseline <kB>" (the helper's peak after the small picture), "decoding" before the picture and
// "refused <0|1> reaped <kB>" (the peak of the helpers it reaped) after it.
int decodeInChild(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int limitMs = QByteArray(argv[3]).toInt();
    setPictureDecoderSettings([limitMs] {
        return PictureDecoderSettings{pictureDecoderProgram(installedPictureDecoder()), limitMs, 1};
    });
    QByteArray small = encodedPicture(picture(30, 20), "png");
    QBuffer device(&small);
    device.open(QIODevice::ReadOnly);
    if (readScaledPicture(device, kEdge, kBound).image.isNull()) {
        return 2;
    }
    std::printf("baseline %lld\ndecoding\n", childrenPeakResidentKb(kHelper));
    std::fflush(stdout);
    const ScaledPicture read = readScaledPicture(QString::fromLocal8Bit(argv[2]), kEdge, kBound);
    std::printf("refused %d reaped %lld\n", int(read.tooLarge), reapedChildrenPeakKb());
    return 0;
}

// The PNG colour types: grey, RGB, palette, grey and alpha, RGBA.
enum PngColourType
{
    Grey = 0,
    Rgb = 2,
    Palette = 3,
    GreyAlpha = 4,
    Rgba = 6,
};

// The sample of a channel of a PNG's cell (of kCell x kCell pixels), varied from cell to cell and channel to channel,
// at the PNG's depth: 16-bit samples repeat their high byte, so that the toolkit's rounding and a high byte agree.
constexpr int kCell = 5;

quint32 cellSample(int x, int y, int channel, int depth)
{
    const quint32 eightBits = quint32(x / kCell * 37 + y / kCell * 101 + channel * 53) % 256;
    return depth == 16 ? eightBits * 257 : eightBits % (1U << depth);
}

// A PNG of width x height in cells of cellSample, its extra chunks (PLTE, tRNS) before its pixels.
QByteArray cellsPng(int width, int height, int depth, int colourType, const QByteArray& extra)
{
    const int channels = colourType == Rgb ? 3 : colourType == GreyAlpha ? 2 : colourType == Rgba ? 4 : 1;
    const int rowBytes = (width * channels * depth + 7) / 8;
    QByteArray pixels;
    for (int y = 0; y < height; ++y) {
        QByteArray row(rowBytes, '\0');
        for (int index = 0; index < width * channels; ++index) {
            const quint32 sample = cellSample(index / channels, y, index % channels, depth);
            const int bit = index * depth;
            if (depth == 16) {
                row[2 * index] = char(sample >> 8);
                row[2 * index + 1] = char(sample);
            } else {
                row[bit / 8] = char(row.at(bit / 8) | sample << (8 - depth - bit % 8));
            }
        }
        pixels += '\0' + row;
    }
    QByteArray header(13, '\0');
    qToBigEndian(quint32(width), header.data());
    qToBigEndian(quint32(height), header.data() + 4);
    header[8] = char(depth);
    header[9] = char(colourType);
    // The toolkit's compression gives a zlib stream after the length it puts first.
    return "\x89PNG\r\n\x1a\n" + pngChunk("IHDR", header) + extra + pngChunk("IDAT", qCompress(pixels).mid(4)) +
           pngChunk("IEND", QByteArray());
}

QByteArray paletteChunks(int depth)
{
    QByteArray colours;
    QByteArray alphas;
    for (int i = 0; i < (1 << depth); ++i) {
        colours += char(i);
        colours += char(255 - i);
        colours += char(i * 7);
        alphas += char(255 - i * 16 % 256);
    }
    return pngChunk("PLTE", colours) + pngChunk("tRNS", alphas.left(16));
}

// The transparent colour or level of a grey or RGB PNG: its 16-bit samples of cell (0, 0).
QByteArray keyChunk(int colourType, int depth)
{
    QByteArray key(colourType == Rgb ? 6 : 2, '\0');
    for (int channel = 0; channel < key.size() / 2; ++channel) {
        qToBigEndian(quint16(cellSample(0, 0, channel, depth)), key.data() + 2 * channel);
    }
    return pngChunk("tRNS", key);
}

// What the toolkit shows of a picture read whole and fitted as the helper fits it: a step without filtering to
// twice the edge, then a smooth one.
QImage readWholeAndFitted(const QString& path, int edge)
{
    QImage image = QImageReader(path).read();
    image = image.scaled(2 * edge, 2 * edge, Qt::KeepAspectRatio, Qt::FastTransformation);
    return image.scaled(edge, edge, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The largest difference of a channel between two pictures of one size.
int largestDifference(const QImage& one, const QImage& other)
{
    int largest = 0;
    for (int y = 0; y < one.height(); ++y) {
        for (int x = 0; x < one.width(); ++x) {
            const QRgb a = one.pixel(x, y);
            const QRgb b = other.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
        }
    }
    return largest;
}

} // namespace

Q_DECLARE_METATYPE(PngPixels)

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
        const qint64 cpuBefore = childrenCpuMicroseconds(kHelper);
        QElapsedTimer clock;
        clock.start();
        const ScaledPicture slow = readPicture(bytes(jpegWithScans(3000)), "scans.jpg");
        QVERIFY(slow.tooLarge);
        QVERIFY(slow.image.isNull());
        QVERIFY2(clock.elapsed() < DecodeTimes::mostMs(1000), qPrintable(QString::number(clock.elapsed())));
        const qint64 cpuMs = (childrenCpuMicroseconds(kHelper) - cpuBefore) / 1000;
        QVERIFY2(cpuMs < DecodeTimes::mostCpuMs(1000), qPrintable(QStringLiteral("%1 ms of CPU time").arg(cpuMs)));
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
        // Idle, they are reaped: no zombie waits for the next picture.
        QTRY_COMPARE(childProcesses(kHelper).size(), 0);
        QTRY_COMPARE(childProcesses(kHelper, true), QList<qint64>());
        const ScaledPicture read = readPicture(savedAs(picture(30, 20), "png"), "second.png");
        QCOMPARE(read.image.size(), QSize(30, 20));
    }

    void edgePicturesAtCallersSizes_data()
    {
        QTest::addColumn<quint32>("side");
        QTest::addColumn<PngPixels>("pixels");
        // 232 MiB at 32 bits a pixel.
        QTest::newRow("RGB PNG of 7800 x 7800") << quint32(7800) << PngPixels::Rgb8;
        // 8-bit pixels that take four fifths of the bound.
        const auto within = quint32(std::sqrt(double(kCallersBound) * 0.8));
        QTest::newRow("grey PNG within the bound") << within << PngPixels::Grey8;
        QTest::newRow("palette PNG within the bound") << within << PngPixels::Palette8;
    }

    // Pictures at the edge of the callers' bound are shown at every edge the callers ask.
    void edgePicturesAtCallersSizes()
    {
        QFETCH(quint32, side);
        QFETCH(PngPixels, pixels);
        const QString path = m_folder.filePath(QStringLiteral("edge.png"));
        QVERIFY(writeHugePng(path, side, pixels));
        for (const int edge : kCallersEdges) {
            const ScaledPicture read = readScaledPicture(path, edge, kCallersBound);
            QVERIFY2(!read.image.isNull(), qPrintable(QStringLiteral("at %1 px").arg(edge)));
            QCOMPARE(read.image.size(), QSize(edge, edge));
            QCOMPARE(read.sourceSize, QSize(int(side), int(side)));
        }
        QFile::remove(path);
    }

    void largePngsLookAsReadWhole_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("colourType");
        QTest::addColumn<QByteArray>("extra");
        for (const int depth : {1, 2, 4, 8, 16}) {
            QTest::addRow("grey %d-bit", depth) << depth << int(Grey) << QByteArray();
        }
        QTest::newRow("grey 8-bit with a transparent level") << 8 << int(Grey) << keyChunk(Grey, 8);
        for (const int depth : {8, 16}) {
            QTest::addRow("grey and alpha %d-bit", depth) << depth << int(GreyAlpha) << QByteArray();
            QTest::addRow("RGB %d-bit", depth) << depth << int(Rgb) << QByteArray();
            QTest::addRow("RGBA %d-bit", depth) << depth << int(Rgba) << QByteArray();
        }
        QTest::newRow("RGB 8-bit with a transparent colour") << 8 << int(Rgb) << keyChunk(Rgb, 8);
        for (const int depth : {1, 4, 8}) {
            QTest::addRow("palette %d-bit with transparency", depth) << depth << int(Palette) << paletteChunks(depth);
        }
    }

    // A PNG many times larger than its edge, which the helper samples as its rows arrive, looks as the toolkit
    // shows it read whole, whatever its colour type, depth and transparency.
    void largePngsLookAsReadWhole()
    {
        QFETCH(int, depth);
        QFETCH(int, colourType);
        QFETCH(QByteArray, extra);
        constexpr int edge = 40;
        const QSize size(16 * edge * kCell / 8, 12 * edge * kCell / 8);
        const QString path = m_folder.filePath(QStringLiteral("cells.png"));
        QVERIFY(bytes(cellsPng(size.width(), size.height(), depth, colourType, extra))(path));
        const QImage whole = readWholeAndFitted(path, edge);
        QVERIFY(!whole.isNull());
        const ScaledPicture read = readScaledPicture(path, edge, kCallersBound);
        QCOMPARE(read.sourceSize, size);
        QCOMPARE(read.image.size(), whole.size());
        const int difference =
            largestDifference(read.image.convertToFormat(QImage::Format_ARGB32_Premultiplied), whole);
        QVERIFY2(difference <= 2, qPrintable(QStringLiteral("a channel differs by %1").arg(difference)));
        QFile::remove(path);
    }

    void pngsPastTheBoundAreRefused_data()
    {
        QTest::addColumn<quint32>("side");
        QTest::addColumn<PngPixels>("pixels");
        QTest::newRow("grey PNG past the bound") << quint32(std::sqrt(double(kBound) * 1.34)) << PngPixels::Grey8;
        // Its samples fit in the bound, but not its pixels at 32 bits, as the toolkit holds them.
        QTest::newRow("RGB PNG past the bound at 32 bits a pixel")
            << quint32(std::sqrt(double(kBound) / 4 * 1.1)) << PngPixels::Rgb8;
    }

    // A PNG whose pixels, held whole, would pass the bound is refused, though its rows are sampled one at a time.
    void pngsPastTheBoundAreRefused()
    {
        QFETCH(quint32, side);
        QFETCH(PngPixels, pixels);
        const QString path = m_folder.filePath(QStringLiteral("past.png"));
        QVERIFY(writeHugePng(path, side, pixels));
        for (const int edge : kCallersEdges) {
            QVERIFY2(readScaledPicture(path, edge, kBound).tooLarge, qPrintable(QStringLiteral("at %1 px").arg(edge)));
        }
        QFile::remove(path);
    }

    // A helper killed at its limit is counted by the peak of the reaped children: the progressive JPEG's
    // coefficients show in it.
    void killedHelperPeakIsCounted()
    {
        const QString path = m_folder.filePath(QStringLiteral("counted.jpg"));
        QVERIFY(bytes(jpegWithScans(3000))(path));
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--decode"), path, QStringLiteral("1000")});
        QVERIFY(child.waitForFinished(DecodeTimes::mostMs(DecodeTimes::kShownLimitMs)));
        const QList<QByteArray> words = child.readAllStandardOutput().simplified().split(' ');
        QCOMPARE(words.size(), 7);
        QCOMPARE(words.at(4), QByteArray("1"));
        const qint64 baselineKb = words.at(1).toLongLong();
        const qint64 reapedKb = words.at(6).toLongLong();
        // The killed helper may be a fresh one, some hundred kB smaller than the one the baseline was read from
        // before the coefficients: most of them in its peak show it was counted.
        QVERIFY2(reapedKb >= baselineKb + kScansJpegCoefficientsKb * 3 / 4,
                 qPrintable(QStringLiteral("baseline %1 kB, reaped %2 kB").arg(baselineKb).arg(reapedKb)));
    }

    // A host killed while its helper decodes leaves no helper behind.
    void killedHostLeavesNoHelper()
    {
        const QString path = m_folder.filePath(QStringLiteral("host.jpg"));
        QVERIFY(bytes(jpegWithScans(30000))(path));
        QProcess host;
        host.start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--decode"), path, QString::number(DecodeTimes::kShownLimitMs)});
        QVERIFY(QTest::qWaitFor([&host] { return host.readAllStandardOutput().contains("decoding"); }, 60000));
        QList<qint64> helpers;
        QVERIFY(QTest::qWaitFor(
            [&] {
                helpers = childProcesses(kHelper, false, host.processId());
                return !helpers.isEmpty() && processCpuMicroseconds(helpers.first()) > 0;
            },
            60000));
        host.kill();
        QVERIFY(host.waitForFinished());
        QTRY_VERIFY_WITH_TIMEOUT(!runs(helpers.first()), 10000);
    }

    // A helper that stopped between pictures is replaced before it is given one: the next picture does not wait
    // for its time limit.
    void stoppedHelperIsReplaced()
    {
        // Only helpers of this bound, which the next picture takes.
        for (const qint64 pid : childProcesses(kHelper)) {
            ::kill(pid_t(pid), SIGKILL);
        }
        QTRY_COMPARE(childProcesses(kHelper).size(), 0);
        QVERIFY(!readPicture(savedAs(picture(30, 20), "png"), "before.png").image.isNull());
        const QList<qint64> stopped = childProcesses(kHelper);
        QVERIFY(!stopped.isEmpty());
        for (const qint64 pid : stopped) {
            ::kill(pid_t(pid), SIGSTOP);
        }
        m_settings.livenessMs = 300;
        QElapsedTimer clock;
        clock.start();
        const ScaledPicture read = readPicture(savedAs(picture(30, 20), "png"), "after.png");
        QCOMPARE(read.image.size(), QSize(30, 20));
        QVERIFY2(clock.elapsed() < DecodeTimes::kShownLimitMs / 2, qPrintable(QString::number(clock.elapsed())));
        for (const qint64 pid : stopped) {
            QTRY_VERIFY(!runs(pid));
        }
        QCOMPARE(childProcesses(kHelper, true), QList<qint64>());
    }

    // A helper stopped while it decodes is ended once it used no CPU time for the stall time, not at its limit.
    void stalledDecodeIsEnded()
    {
        m_settings.stallMs = 500;
        const QString slow = m_folder.filePath(QStringLiteral("stalled.jpg"));
        QVERIFY(bytes(jpegWithScans(30000))(slow));
        const QList<qint64> before = childProcesses(kHelper);
        QElapsedTimer clock;
        clock.start();
        std::future<ScaledPicture> held =
            std::async(std::launch::async, [slow] { return readScaledPicture(slow, kEdge, kBound); });
        qint64 decoding = 0;
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const qint64 pid : childProcesses(kHelper)) {
                    if (processCpuMicroseconds(pid) > 100000) {
                        decoding = pid;
                    }
                }
                return decoding != 0;
            },
            60000));
        ::kill(pid_t(decoding), SIGSTOP);
        QVERIFY(held.get().tooLarge);
        QVERIFY2(clock.elapsed() < DecodeTimes::kShownLimitMs / 2, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!runs(decoding));
    }

    // A picture refused is answered at once when asked again, without a helper, as a repeated outcome; once the
    // file changed it is decoded again.
    void refusedPictureIsRemembered()
    {
        m_settings.timeLimitMs = 1000;
        const QString path = m_folder.filePath(QStringLiteral("remembered.jpg"));
        QVERIFY(bytes(jpegWithScans(3000))(path));
        const ScaledPicture first = readScaledPicture(path, kEdge, kBound);
        QVERIFY(first.tooLarge && !first.repeated);
        const qint64 cpuBefore = childrenCpuMicroseconds(kHelper);
        for (const int edge : {kEdge, 2 * kEdge}) {
            const ScaledPicture again = readScaledPicture(path, edge, kBound);
            QVERIFY(again.tooLarge && again.repeated);
        }
        // No helper decoded it: their CPU time grew by no more than a clock tick or two of an idle helper.
        QVERIFY(childrenCpuMicroseconds(kHelper) - cpuBefore < 50000);
        QVERIFY(bytes(jpegWithScans(3000))(path));
        const ScaledPicture changed = readScaledPicture(path, kEdge, kBound);
        QVERIFY(changed.tooLarge && !changed.repeated);
        QVERIFY(childrenCpuMicroseconds(kHelper) - cpuBefore >= 900000);
    }

    // A slow picture asked many times at once is decoded once: the others are refused while it is in the slow
    // lane, and a normal picture beside them is shown.
    void slowPictureAskedManyTimesIsDecodedOnce()
    {
        m_settings.timeLimitMs = 3000;
        const QString slow = m_folder.filePath(QStringLiteral("asked.jpg"));
        QVERIFY(bytes(jpegWithScans(3000))(slow));
        const qint64 cpuBefore = childrenCpuMicroseconds(kHelper);
        std::vector<std::future<ScaledPicture>> asked;
        for (int i = 0; i < 8; ++i) {
            asked.push_back(std::async(std::launch::async, [slow] { return readScaledPicture(slow, kEdge, kBound); }));
        }
        QVERIFY(!readPicture(savedAs(picture(300, 200), "png"), "normal.png").image.isNull());
        for (std::future<ScaledPicture>& answer : asked) {
            QVERIFY(answer.get().tooLarge);
        }
        const qint64 cpuMs = (childrenCpuMicroseconds(kHelper) - cpuBefore) / 1000;
        QVERIFY2(cpuMs < DecodeTimes::mostCpuMs(3000), qPrintable(QStringLiteral("%1 ms").arg(cpuMs)));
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

int main(int argc, char** argv)
{
    if (argc == 4 && qstrcmp(argv[1], "--decode") == 0) {
        return decodeInChild(argc, argv);
    }
    QCoreApplication application(argc, argv);
    TestScaledPicture test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_scaled_picture.moc"
