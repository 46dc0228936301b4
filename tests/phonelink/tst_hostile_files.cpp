// Files that a paired phone names and that are not what they seem: a FIFO, a name swapped between a file and a FIFO
// while the requests run, pictures whose pixels take gigabytes, a name swapped between a small picture and such a
// one. Every request is answered at once, no thread of the server stays in an open and no picture is decoded past
// its bound.
#include "craftedpictures.h"
#include "decodetimes.h"
#include "hugepng.h"
#include "phonelink/phoneprotocol.h"
#include "phoneroutes.h"
#include "picturebombs.h"
#include "processmemory.h"
#include "rawpeer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

constexpr int kSwaps = 100000;
constexpr int kRequests = 12;

QString home(const QString& name)
{
    return QDir::homePath() + QLatin1Char('/') + name;
}

// Threads of this process waiting in the open of a FIFO for its other end.
int threadsInFifoOpen()
{
    int waiting = 0;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile wchan(QStringLiteral("/proc/self/task/%1/wchan").arg(task));
        waiting += wchan.open(QIODevice::ReadOnly) && wchan.readAll() == "wait_for_partner" ? 1 : 0;
    }
    return waiting;
}

// Puts two files (a FIFO and a regular file, two pictures) in turn under target, by renaming links of the two over
// it.
class NameSwapper
{
public:
    NameSwapper(const QString& target, const QString& fifo, const QString& file)
        : m_target(QFile::encodeName(target)), m_fifo(QFile::encodeName(fifo)), m_file(QFile::encodeName(file)),
          m_step(QFile::encodeName(target + QStringLiteral(".swap")))
    {
        m_thread = std::thread([this] { run(); });
    }
    ~NameSwapper()
    {
        m_stop = true;
        m_thread.join();
    }
    int swaps() const { return m_swaps; }

private:
    void run()
    {
        while (!m_stop || m_swaps < kSwaps) {
            for (const QByteArray& source : {m_fifo, m_file}) {
                ::link(source.constData(), m_step.constData());
                ::rename(m_step.constData(), m_target.constData());
            }
            ++m_swaps;
        }
    }

    const QByteArray m_target;
    const QByteArray m_fifo;
    const QByteArray m_file;
    const QByteArray m_step;
    std::atomic_bool m_stop{false};
    std::atomic_int m_swaps{0};
    std::thread m_thread;
};

CurlReply request(const PhoneRoutes& routes, const QString& route, const QString& path)
{
    if (route == QLatin1String("/hashtab")) {
        return curlHttps(routes.port(), route,
                         PhoneRoutes::phoneHeaders()
                             << QStringLiteral("name: ") + PhoneProtocol::percentEncodeUtf8(path),
                         postBody(QByteArray()));
    }
    return routes.postJson(route, QJsonDocument(QJsonObject{{QStringLiteral("filePath"), path}}).toJson());
}

// Milliseconds until the server's reply head to the request came, measured in this process; -1 without a reply.
qint64 answerMs(quint16 port, const QString& route, const QString& path)
{
    QList<QByteArray> headers;
    for (const QString& header : PhoneRoutes::phoneHeaders()) {
        headers << header.toUtf8();
    }
    QByteArray body;
    if (route == QLatin1String("/hashtab")) {
        headers << "name: " + PhoneProtocol::percentEncodeUtf8(path).toUtf8();
    } else {
        body = QJsonDocument(QJsonObject{{QStringLiteral("filePath"), path}}).toJson();
        headers << "Content-Type: text/json";
    }
    headers << "Content-Length: " + QByteArray::number(body.size()) << "Connection: close";
    QElapsedTimer answering;
    answering.start();
    RawPeer peer;
    if (!peer.connectTcp(port) || !peer.startTls() ||
        !peer.send(requestHead("POST", route.toLatin1(), headers) + body) || peer.readStatus() == 0) {
        return -1;
    }
    return answering.elapsed();
}

} // namespace

class TestHostileFiles : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_routes.reset(new PhoneRoutes);
        QVERIFY(m_routes->isServing());
        QFile::remove(home(QStringLiteral("pipe")));
        QCOMPARE(::mkfifo(QFile::encodeName(home(QStringLiteral("pipe"))).constData(), 0600), 0);
        QFile file(home(QStringLiteral("plain.bin")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'p'));
    }

    void cleanup() { m_routes.reset(); }

    void namedFilesNeverBlock_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<bool>("swapped");
        for (const char* route : {"/hashtab", "/downloadfile"}) {
            QTest::addRow("%s on a FIFO", route) << QString::fromLatin1(route) << false;
            QTest::addRow("%s on a name swapped between a file and a FIFO", route)
                << QString::fromLatin1(route) << true;
        }
    }

    void namedFilesNeverBlock()
    {
        QFETCH(QString, route);
        QFETCH(bool, swapped);
        const QString target = swapped ? home(QStringLiteral("swapped")) : home(QStringLiteral("pipe"));
        std::unique_ptr<NameSwapper> swapper;
        if (swapped) {
            swapper =
                std::make_unique<NameSwapper>(target, home(QStringLiteral("pipe")), home(QStringLiteral("plain.bin")));
        }
        for (int i = 0; i < kRequests; ++i) {
            const qint64 ms = answerMs(quint16(m_routes->port()), route, target);
            QVERIFY2(ms >= 0 && ms < 1000, qPrintable(QString::number(ms)));
        }
        if (!swapped && route == QLatin1String("/hashtab")) {
            const CurlReply reply = request(*m_routes, route, target);
            QCOMPARE(QJsonDocument::fromJson(reply.body).object().value(QStringLiteral("MD5")).toString(), QString());
        }
        swapper.reset();
        QCOMPARE(threadsInFifoOpen(), 0);
        QElapsedTimer stopping;
        stopping.start();
        m_routes.reset();
        QVERIFY2(stopping.elapsed() < 5000, qPrintable(QString::number(stopping.elapsed())));
    }

    // The digest is read again when the file's size or time changed, and only then.
    void hashesFollowTheFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("keepTime");
        QTest::addColumn<bool>("newDigest");
        QTest::newRow("same size and time: the cached digest") << QByteArray(4096, 'q') << true << false;
        QTest::newRow("same size, new time") << QByteArray(4096, 'q') << false << true;
        QTest::newRow("new size") << QByteArray(100, 'p') << false << true;
    }

    void hashesFollowTheFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, keepTime);
        QFETCH(bool, newDigest);
        const QString path = home(QStringLiteral("plain.bin"));
        const auto md5 = [&] {
            return QJsonDocument::fromJson(request(*m_routes, QStringLiteral("/hashtab"), path).body)
                .object()
                .value(QStringLiteral("MD5"))
                .toString();
        };
        const QDateTime time = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 60);
        const auto setTime = [&path](const QDateTime& modified) {
            QFile file(path);
            return file.open(QIODevice::ReadWrite) && file.setFileTime(modified, QFileDevice::FileModificationTime);
        };
        QVERIFY(setTime(time));
        const QString before = md5();
        QCOMPARE(before,
                 QString::fromLatin1(QCryptographicHash::hash(QByteArray(4096, 'p'), QCryptographicHash::Md5).toHex()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        QVERIFY(setTime(keepTime ? time : time.addSecs(5)));
        const QString after = md5();
        QCOMPARE(after != before, newDigest);
        if (newDigest) {
            QCOMPARE(after, QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex()));
        }
    }

    void hugePicturesAreNotDecoded_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::function<bool(const QString&)>>("write");
        QTest::addColumn<bool>("decoded");
        QTest::addColumn<int>("growthMib");
        const auto png = [](quint32 edge, PngPixels pixels) {
            return std::function<bool(const QString&)>(
                [edge, pixels](const QString& path) { return writeHugePng(path, edge, pixels); });
        };
        QTest::newRow("PNG of 20,000 x 20,000 pixels") << "huge.png" << png(20000, PngPixels::Rgb8) << false << 64;
        QTest::newRow("the same named as a JPEG") << "huge.jpg" << png(20000, PngPixels::Rgb8) << false << 64;
        QTest::newRow("16-bit PNG of 8,000 x 8,000 pixels")
            << "deep.png" << png(8000, PngPixels::Rgba16) << false << 64;
        QTest::newRow("1-bit PNG of 8,000 x 8,000 pixels") << "bits.png" << png(8000, PngPixels::Grey1) << true << 300;
        // Whole, its 72 megapixels would take 288 MB: the decoder reads an eighth of each side.
        QTest::newRow("JPEG of 9,000 x 8,000 pixels, decoded scaled")
            << "wide.jpg" << std::function<bool(const QString&)>([](const QString& path) {
                   QImage picture(9000, 8000, QImage::Format_RGB888);
                   picture.fill(Qt::darkGreen);
                   return picture.save(path, "jpeg");
               })
            << true << 64;
        for (const PictureFixture& fixture : pictureBombsAndPhoto()) {
            QTest::newRow(fixture.row) << fixture.fileName << fixture.write << !fixture.bomb << 64;
        }
    }

    // A picture whose decoding would pass the bound gets no thumbnail; one within it gets a thumbnail of the large
    // size, and memory stays below what its whole decoding at 32 bits would take.
    void hugePicturesAreNotDecoded()
    {
        QFETCH(QString, name);
        QFETCH(std::function<bool(const QString&)>, write);
        QFETCH(bool, decoded);
        QFETCH(int, growthMib);
        const QString path = home(name);
        QVERIFY(write(path));
        resetPeakResident();
        const qint64 before = peakResidentKb();
        const CurlReply reply =
            m_routes->postJson("/thumbnail", QJsonDocument(QJsonObject{{QStringLiteral("filePath"), path}}).toJson());
        const qint64 grownKb = peakResidentKb() - before;
        QCOMPARE(reply.exitCode, 0);
        if (decoded) {
            const QImage thumbnail = QImage::fromData(reply.body, "png");
            QCOMPARE(std::max(thumbnail.width(), thumbnail.height()), 256);
        } else {
            QVERIFY(reply.body.isEmpty());
        }
        QVERIFY2(grownKb < growthMib * 1024, qPrintable(QString::number(grownKb)));
    }

    // Pictures within and past half the bound: decoding the larger ones takes seconds on a loaded machine.
    void craftedPictures_data() { addCraftedPictureRows(128 * 1024 * 1024); }

    // Through the phone's thumbnail route, each crafted picture gets no thumbnail, a thumbnail fitted into the large
    // size or, unreadable, its own bytes, within its decode limit and slack and with the daemon and its decoder
    // helper growing by less than 300 MiB; a normal picture gets its thumbnail.
    void craftedPictures()
    {
        QFETCH(QString, fileName);
        QFETCH(std::function<bool(const QString&)>, write);
        QFETCH(bool, mustShow);
        const int limitMs = DecodeTimes::limitMs(mustShow);
        m_routes.reset(new PhoneRoutes(QStringLiteral("[timers]\npictureDecodeTimeoutMs=%1\n").arg(limitMs)));
        QVERIFY(m_routes->isServing());
        const QString path = home(fileName);
        QVERIFY(write(path));
        const qint64 helperBeforeKb = childrenPeakResidentKb("pairdesk-picture-decoder");
        resetPeakResident();
        const qint64 before = peakResidentKb();
        QElapsedTimer clock;
        clock.start();
        // curl's own limit (the last --max-time counts) waits as long as the row may take.
        const CurlReply reply = m_routes->postJson(
            "/thumbnail", QJsonDocument(QJsonObject{{QStringLiteral("filePath"), path}}).toJson(), {},
            {QStringLiteral("--max-time"), QString::number(DecodeTimes::mostMs(limitMs) / 1000 + 1)});
        const qint64 elapsedMs = clock.elapsed();
        const qint64 grownKb = peakResidentKb() - before;
        const qint64 helperPeakKb = childrenPeakResidentKb("pairdesk-picture-decoder");
        QCOMPARE(reply.exitCode, 0);
        const QImage thumbnail = QImage::fromData(reply.body, "png");
        QFile original(path);
        QVERIFY(original.open(QIODevice::ReadOnly));
        const bool fitted = !thumbnail.isNull() && std::max(thumbnail.width(), thumbnail.height()) <= 256;
        QVERIFY(reply.body.isEmpty() || fitted || (!mustShow && reply.body == original.readAll()));
        QVERIFY(!mustShow || fitted);
        QVERIFY2(elapsedMs < DecodeTimes::mostMs(limitMs), qPrintable(QString::number(elapsedMs)));
        QVERIFY2(grownKb < 300 * 1024, qPrintable(QString::number(grownKb)));
        QVERIFY2(helperPeakKb - helperBeforeKb < 300 * 1024 && helperPeakKb < 340 * 1024,
                 qPrintable(QString::number(helperPeakKb)));
        QVERIFY(QFile::remove(path));
    }

    // The name swaps between a small picture and one far too large while the phone asks its thumbnail: the picture
    // decoded is always the file that was opened and checked, never the other.
    void pictureSwappedUnderItsName()
    {
        const QString bomb = home(QStringLiteral("bomb.png"));
        QVERIFY(writeHugePng(bomb, 20000));
        const QString small = home(QStringLiteral("small.png"));
        QImage picture(300, 200, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        QVERIFY(picture.save(small));
        const QString swapped = home(QStringLiteral("swapped.png"));
        resetPeakResident();
        const qint64 before = peakResidentKb();
        {
            const NameSwapper swapper(swapped, bomb, small);
            for (int i = 0; i < kRequests; ++i) {
                const CurlReply reply = m_routes->postJson(
                    "/thumbnail", QJsonDocument(QJsonObject{{QStringLiteral("filePath"), swapped}}).toJson());
                QCOMPARE(reply.status, 200);
                QVERIFY(reply.body.isEmpty() || QImage::fromData(reply.body, "png").size() == QSize(256, 170));
            }
        }
        const qint64 grownKb = peakResidentKb() - before;
        QVERIFY2(grownKb < 300 * 1024, qPrintable(QString::number(grownKb)));
    }

private:
    std::unique_ptr<PhoneRoutes> m_routes;
};

QTEST_GUILESS_MAIN(TestHostileFiles)
#include "tst_hostile_files.moc"
