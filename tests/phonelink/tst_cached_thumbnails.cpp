// The phone's "/thumbnail" of a file whose large thumbnail in the desktop's shared cache is a crafted PNG of 771 KB,
// whose text chunks took the daemon past 3 GB, and of a video whose thumbnail tool prints that PNG: the daemon, in a
// process of its own (paired-daemon), reads the cache's marks without decoding the file, and every picture through
// the bounded decoder; its own peak resident size grows by less than 64 MiB.
#include "craftedthumbnail.h"
#include "daemonprocess.h"
#include "decodetimes.h"
#include "processmemory.h"
#include "sessionharness.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

constexpr qint64 kGrowthKb = 64 * 1024;
// Pairing the daemon with its phone on a loaded machine.
constexpr int kStartMs = 60000;

QString home(const QString& name)
{
    return QDir::homePath() + QLatin1Char('/') + name;
}

QString toolPath()
{
    return QString::fromLocal8Bit(qgetenv("PAIRDESK_BUILD_DIR")) +
           QStringLiteral("/tests/fakes/fake_video_tool/fake_video_tool");
}

QImage scenery()
{
    QImage picture(1200, 900, QImage::Format_RGB32);
    picture.fill(Qt::darkBlue);
    return picture;
}

} // namespace

class TestCachedThumbnails : public QObject
{
    Q_OBJECT

    std::unique_ptr<DaemonProcess> m_daemon;
    int m_port = 0;

    // The phone asks with a fresh ticket while the event loop runs, which reads what the daemon logs meanwhile; a
    // refused picture may take a helper's whole limit on a busy machine.
    HttpsReply thumbnailOf(const QString& path) const
    {
        HttpsCall call(m_port, "POST", QStringLiteral("/thumbnail"),
                       {QStringLiteral("X-KESH-Version: 13"), SessionHarness::ticketHeader()},
                       QJsonDocument(QJsonObject{{QStringLiteral("filePath"), path}}).toJson());
        return call.wait(DecodeTimes::mostMs(DecodeTimes::kRefusableLimitMs)) ? call.reply() : HttpsReply();
    }

    // Starts the daemon paired with its phone, its thumbnail tool told by mode what to print. A picture that must be
    // shown gets the decode time limit of a busy machine; the crafted one the short limit that ends a runaway decode.
    bool startDaemon(const QByteArray& mode, bool mustShow)
    {
        const QString settings = QStringLiteral("[paths]\nvideoThumbnailTool=%1\n[timers]\npictureDecodeTimeoutMs=%2\n")
                                     .arg(toolPath())
                                     .arg(DecodeTimes::limitMs(mustShow));
        m_daemon = std::make_unique<DaemonProcess>(DaemonProcess::pairedDaemonPath(), QStringList{settings});
        m_daemon->environment().insert(QStringLiteral("PAIRDESK_FAKE_VIDEO_TOOL"), QString::fromLatin1(mode));
        m_daemon->environment().insert(QStringLiteral("PAIRDESK_FAKE_VIDEO_TOOL_OUTPUT"),
                                       home(QStringLiteral("crafted.png")));
        m_port = m_daemon->start() ? m_daemon->waitForPairedPort(kStartMs) : 0;
        return m_port > 0;
    }

private slots:
    void cleanup()
    {
        if (m_daemon) {
            m_daemon->sendSignal(SIGTERM);
            QVERIFY2(m_daemon->waitForExit(kStartMs), qPrintable(m_daemon->log().right(2000)));
            m_daemon.reset();
        }
    }

    void craftedCachedThumbnail_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("marked");
        QTest::addColumn<QByteArray>("tool");
        // Unmarked, it is no thumbnail of the picture: the daemon makes its own.
        QTest::newRow("picture, the crafted PNG unmarked") << "photo.png" << false << QByteArray();
        // Marked current, it is the picture's thumbnail: it is sent as it is.
        QTest::newRow("picture, the crafted PNG marked current") << "photo.png" << true << QByteArray();
        QTest::newRow("video, the crafted PNG marked current") << "clip.mp4" << true << QByteArray("fail");
        // The tool's picture comes from the video, a file from outside.
        QTest::newRow("video whose tool prints the crafted PNG") << "clip.mp4" << false << QByteArray("file");
    }

    void craftedCachedThumbnail()
    {
        QFETCH(QString, name);
        QFETCH(bool, marked);
        QFETCH(QByteArray, tool);
        const QString path = home(name);
        const bool picture = name.endsWith(QLatin1String(".png"));
        if (picture) {
            QVERIFY(scenery().save(path));
        } else {
            QFile video(path);
            QVERIFY(video.open(QIODevice::WriteOnly) && video.write("not really a video") > 0);
        }
        QFile craftedFile(home(QStringLiteral("crafted.png")));
        QVERIFY(craftedFile.open(QIODevice::WriteOnly) && craftedFile.write(pngWithKeptText()) > 0);
        craftedFile.close();
        if (tool != "file") {
            QVERIFY(writeCraftedThumbnail(path, marked));
        } else {
            QFile::remove(largeThumbnailPath(path));
        }
        QVERIFY2(startDaemon(tool, picture && !marked), qPrintable(m_daemon->log().right(2000)));
        QFile cached(largeThumbnailPath(path));
        const QByteArray cachedBytes = cached.open(QIODevice::ReadOnly) ? cached.readAll() : QByteArray();
        cached.close();

        const qint64 daemon = m_daemon->pid();
        resetPeakResident(daemon);
        const qint64 beforeKb = peakResidentKb(daemon);
        const HttpsReply reply = thumbnailOf(path);
        const qint64 afterKb = peakResidentKb(daemon);

        QVERIFY2(beforeKb > 0 && afterKb > 0, qPrintable(m_daemon->log().right(2000)));
        QVERIFY2(afterKb - beforeKb < kGrowthKb,
                 qPrintable(QStringLiteral("the daemon grew by %1 kB").arg(afterKb - beforeKb)));
        QCOMPARE(reply.status, 200);
        if (marked) {
            QCOMPARE(reply.body, cachedBytes);
        } else if (picture) {
            const QImage thumbnail = QImage::fromData(reply.body, "png");
            QCOMPARE(thumbnail.size(), QSize(256, 192));
            QCOMPARE(QImage(largeThumbnailPath(path)).size(), QSize(256, 192));
        } else {
            // Refused by the bounded decoder, or read scaled: no thumbnail, or one of the large size at most.
            const QImage thumbnail = QImage::fromData(reply.body, "png");
            QVERIFY(reply.body.isEmpty() || (!thumbnail.isNull() && thumbnail.width() <= 256));
        }
        QVERIFY(QFile::remove(path));
    }
};

QTEST_GUILESS_MAIN(TestCachedThumbnails)

#include "tst_cached_thumbnails.moc"
