// The phone's "/thumbnail" of a file whose large thumbnail in the desktop's shared cache is a crafted PNG of 771 KB,
// whose text chunks took the daemon past 3 GB, and of a video whose thumbnail tool prints that PNG: the daemon's
// transport service, serving in a process of its own, reads the cache's marks without decoding the file, and every
// picture through the bounded decoder; its own peak resident size grows by less than 64 MiB.
#include "craftedthumbnail.h"
#include "decodetimes.h"
#include "phoneroutes.h"
#include "processmemory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <QtTest>

#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {

constexpr qint64 kGrowthKb = 64 * 1024;
const char kServeArgument[] = "--serve";

QString home(const QString& name)
{
    return QDir::homePath() + QLatin1Char('/') + name;
}

QString toolPath()
{
    return QString::fromLocal8Bit(qgetenv("PAIRDESK_BUILD_DIR")) +
           QStringLiteral("/tests/fakes/fake_video_tool/fake_video_tool");
}

// The serving process: the transport service of a matched phone on loopback until its standard input closes.
int serve(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    PhoneRoutes routes(QStringLiteral("[paths]\nvideoThumbnailTool=%1\n[timers]\npictureDecodeTimeoutMs=%2\n")
                           .arg(toolPath())
                           .arg(qEnvironmentVariable("DECODE_LIMIT_MS")));
    if (!routes.isServing()) {
        return 1;
    }
    std::printf("port %d\n", routes.port());
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&application] {
        char byte = 0;
        if (::read(STDIN_FILENO, &byte, 1) <= 0) {
            application.quit();
        }
    });
    return application.exec();
}

void resetPeakResidentOf(qint64 pid)
{
    QFile clearRefs(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    if (clearRefs.open(QIODevice::WriteOnly)) {
        clearRefs.write("5");
    }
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

    QProcess m_server;
    int m_port = 0;

    CurlReply thumbnailOf(const QString& path) const
    {
        return curlHttps(m_port, QStringLiteral("/thumbnail"), PhoneRoutes::phoneHeaders(),
                         postBody(QJsonDocument(QJsonObject{{QStringLiteral("filePath"), path}}).toJson()) +
                             QStringList{QStringLiteral("--max-time"), QStringLiteral("60")});
    }

    // Starts the serving process, its thumbnail tool told by mode what to print. A picture that must be shown gets
    // the decode time limit of a busy machine; the crafted one the short limit that ends a runaway decode.
    bool startServer(const QByteArray& mode, bool mustShow)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DECODE_LIMIT_MS"), QString::number(DecodeTimes::limitMs(mustShow)));
        environment.insert(QStringLiteral("PAIRDESK_FAKE_VIDEO_TOOL"), QString::fromLatin1(mode));
        environment.insert(QStringLiteral("PAIRDESK_FAKE_VIDEO_TOOL_OUTPUT"), home(QStringLiteral("crafted.png")));
        m_server.setProcessEnvironment(environment);
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kServeArgument)});
        if (!m_server.waitForStarted() ||
            !QTest::qWaitFor([this] { return m_server.canReadLine() || m_server.state() == QProcess::NotRunning; },
                             30000)) {
            return false;
        }
        const QByteArray line = m_server.readLine().trimmed();
        m_port = line.startsWith("port ") ? line.mid(5).toInt() : 0;
        return m_port > 0;
    }

private slots:
    void cleanup()
    {
        m_server.closeWriteChannel();
        QVERIFY(m_server.state() == QProcess::NotRunning || m_server.waitForFinished(30000));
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
        const QString crafted = home(QStringLiteral("crafted.png"));
        QFile craftedFile(crafted);
        QVERIFY(craftedFile.open(QIODevice::WriteOnly) && craftedFile.write(pngWithKeptText()) > 0);
        craftedFile.close();
        if (tool != "file") {
            QVERIFY(writeCraftedThumbnail(path, marked));
        } else {
            QFile::remove(largeThumbnailPath(path));
        }
        QVERIFY(startServer(tool, picture && !marked));
        QFile cached(largeThumbnailPath(path));
        const QByteArray cachedBytes = cached.open(QIODevice::ReadOnly) ? cached.readAll() : QByteArray();
        cached.close();

        const qint64 server = m_server.processId();
        resetPeakResidentOf(server);
        const qint64 beforeKb = peakResidentKb(server);
        const CurlReply reply = thumbnailOf(path);
        const qint64 grownKb = peakResidentKb(server) - beforeKb;

        QCOMPARE(reply.exitCode, 0);
        QVERIFY2(grownKb < kGrowthKb, qPrintable(QStringLiteral("the daemon grew by %1 kB").arg(grownKb)));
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

int main(int argc, char** argv)
{
    if (argc == 2 && qstrcmp(argv[1], kServeArgument) == 0) {
        return serve(argc, argv);
    }
    TestCachedThumbnails test;
    QCoreApplication application(argc, argv);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_cached_thumbnails.moc"
