// ImageRelayWidget: pictures shown straight without thumbnails, a huge picture read in bounded memory, and fills
// that cannot show a picture keeping the one shown.
#include "imagerelaywidget.h"
#include "largethumbnail.h"
#include "logcapture.h"
#include "processmemory.h"

#include "zarn/testhooks.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <zlib.h>

namespace {

QString thumbnailFolder()
{
    return QDir::homePath() + QStringLiteral("/.cache/thumbnails/large");
}

QString makePicture(const QString& path, const QColor& colour)
{
    QImage picture(QSize(300, 200), QImage::Format_RGB32);
    picture.fill(colour);
    return picture.save(path) ? path : QString();
}

void appendChunk(QFile& file, const char* type, const QByteArray& data)
{
    const QByteArray typed = QByteArray(type, 4) + data;
    const quint32 crc = crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()));
    const quint32 length = qToBigEndian(quint32(data.size()));
    const quint32 crcBigEndian = qToBigEndian(crc);
    file.write(reinterpret_cast<const char*>(&length), 4);
    file.write(typed);
    file.write(reinterpret_cast<const char*>(&crcBigEndian), 4);
}

// An 8-bit RGB PNG of edge x edge pixels, compressed one row at a time so that it never sits whole in memory.
bool writeHugePng(const QString& path, quint32 edge)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.write("\x89PNG\r\n\x1a\n", 8);
    QByteArray header(13, '\0');
    qToBigEndian(edge, header.data());
    qToBigEndian(edge, header.data() + 4);
    header[8] = 8; // bit depth
    header[9] = 2; // RGB; no interlace
    appendChunk(file, "IHDR", header);

    z_stream stream{};
    if (deflateInit(&stream, 1) != Z_OK) {
        return false;
    }
    QByteArray row(3 * int(edge) + 1, char(0x80));
    row[0] = 0; // filter type None
    QByteArray out(1 << 16, '\0');
    for (quint32 y = 0; y <= edge; ++y) {
        const bool last = y == edge;
        stream.next_in = last ? nullptr : reinterpret_cast<Bytef*>(row.data());
        stream.avail_in = last ? 0 : uInt(row.size());
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out.data());
            stream.avail_out = uInt(out.size());
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            const int produced = out.size() - int(stream.avail_out);
            if (produced > 0) {
                appendChunk(file, "IDAT", out.left(produced));
            }
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    appendChunk(file, "IEND", QByteArray());
    return file.flush();
}

QImage shown(ImageRelayWidget& window)
{
    return window.findChild<QLabel*>(QStringLiteral("pictureLabel"))->pixmap(Qt::ReturnByValue).toImage();
}

QString viewLocation(ImageRelayWidget& window)
{
    Zarn::TestHooks::clearShownFolders();
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("locationButton")), Qt::LeftButton);
    const QList<Zarn::TestHooks::ShowFolderCall> calls = Zarn::TestHooks::shownFolders();
    if (calls.isEmpty()) {
        return QStringLiteral("<none>");
    }
    return calls.last().startupId.isEmpty() ? calls.last().path : QStringLiteral("<startup id given>");
}

} // namespace

class TestRelayImage : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_red;

private slots:
    void initTestCase() { m_red = makePicture(m_dir.filePath(QStringLiteral("red.png")), Qt::red); }

    void init()
    {
        QVERIFY(QDir(thumbnailFolder()).removeRecursively());
        QVERIFY(QDir().mkpath(thumbnailFolder()));
    }

    void picturesAreShownStraight_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("PNG") << "photo.png";
        QTest::newRow("JPEG") << "photo.jpg";
    }

    void picturesAreShownStraight()
    {
        QFETCH(QString, name);
        const QString path = makePicture(m_dir.filePath(name), Qt::blue);
        ImageRelayWidget window;

        window.setImageLabel(path);

        const QImage picture = shown(window);
        QCOMPARE(picture.size(), QSize(100, 100));
        QVERIFY(qAbs(picture.pixelColor(50, 50).blue() - 255) < 8);
        QCOMPARE(QDir(thumbnailFolder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        QCOMPARE(viewLocation(window), path);
    }

    void hugePictureIsReadInBoundedMemory()
    {
        const QString path = m_dir.filePath(QStringLiteral("huge.png"));
        QVERIFY(writeHugePng(path, 20000));
        ImageRelayWidget window;
        resetPeakResident();
        const qint64 before = peakResidentKb();
        QVERIFY(before > 0);

        window.setImageLabel(path);

        const qint64 growthKb = peakResidentKb() - before;
        QCOMPARE(shown(window).size(), QSize(100, 100));
        QVERIFY2(growthKb < 64 * 1024, qPrintable(QStringLiteral("peak grew by %1 kB").arg(growthKb)));
        QVERIFY(QFile::remove(path));
    }

    void failedFillsKeepThePicture_data()
    {
        QTest::addColumn<QString>("name");
        // Random bytes of this many when positive; no file when 0.
        QTest::addColumn<int>("randomBytes");
        QTest::addColumn<QStringList>("logged");
        QTest::newRow("missing file") << "gone.png" << 0 << QStringList{"ImageRelayWidget picture not exist"};
        QTest::newRow("video of random bytes")
            << "clip.mp4" << 4096 << QStringList{"thumbnailFileName", "Can not save image to "};
    }

    void failedFillsKeepThePicture()
    {
        QFETCH(QString, name);
        QFETCH(int, randomBytes);
        QFETCH(QStringList, logged);
        const QString path = m_dir.filePath(name);
        if (randomBytes > 0) {
            QRandomGenerator random(26);
            QByteArray bytes(randomBytes, '\0');
            random.fillRange(reinterpret_cast<quint32*>(bytes.data()), randomBytes / 4);
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == randomBytes);
        }
        ImageRelayWidget window;
        window.setImageLabel(m_red);
        const QImage before = shown(window);
        LogCapture log;

        window.setImageLabel(path);

        for (const QString& line : logged) {
            QVERIFY2(log.contains(line), qPrintable(line));
        }
        QCOMPARE(shown(window), before);
        QCOMPARE(viewLocation(window), path);
        QCOMPARE(QDir(thumbnailFolder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    void emptyPathChangesNothing()
    {
        ImageRelayWidget window;
        window.setImageLabel(m_red);
        const QImage before = shown(window);

        window.setImageLabel(QString());

        QCOMPARE(shown(window), before);
        QCOMPARE(viewLocation(window), m_red);
    }

    void nothingFilledShowsNoLocation()
    {
        ImageRelayWidget window;
        window.setImageLabel(QString());

        QCOMPARE(viewLocation(window), QStringLiteral("<none>"));
    }
};

QTEST_MAIN(TestRelayImage)
#include "tst_relay_image.moc"
