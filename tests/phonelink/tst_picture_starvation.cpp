// A phone that keeps asking the thumbnail of a crafted picture: the daemon, in a process of its own (paired-daemon)
// with its own decoder helpers, answers every new small picture with its thumbnail within seconds and "/hello" within
// a second, and logs a refused picture's refusal once however often it is asked.
#include "craftedpictures.h"
#include "daemonprocess.h"
#include "processmemory.h"
#include "rawpeer.h"
#include "sessionharness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kCraftedRequests = 30;
constexpr int kRunMs = 60000;
constexpr int kSmallPictureEveryMs = 3000;
constexpr int kSmallPictureMostMs = 5000;
constexpr int kHelloMostMs = 1000;
constexpr int kHelloEveryMs = 250;
constexpr int kStartMs = 60000;
// How long a small picture's answer is awaited: one past its bound is reported with its time.
constexpr int kSmallPictureWaitMs = 10000;
constexpr QSize kSmallThumbnailSize(256, 170);
// Asks of one slow picture at once, of which the daemon serves thumbnailAsksPerFile (3) and answers the others.
constexpr int kAsksOfOnePicture = 30;
constexpr int kServedAsksOfOnePicture = 3;
// Asks of a refused picture, and the CPU time limit that refuses the crafted one at its first try.
constexpr int kRefusedAsks = 20;
constexpr int kRefusingLimitMs = 50;
// Time limits and waits that a test's held decode never reaches.
constexpr int kHeldMs = 600000;
const QByteArray kDecoderHelper = "pairdesk-picture-decoder";

// The phone's version header and a fresh ticket of it.
QStringList phoneHeaders()
{
    return {QStringLiteral("X-KESH-Version: 13"), SessionHarness::ticketHeader()};
}

// The same as lines of a raw request.
QList<QByteArray> phoneHeaderLines()
{
    QList<QByteArray> lines;
    for (const QString& header : phoneHeaders()) {
        lines << header.toUtf8();
    }
    return lines;
}

QByteArray thumbnailRequest(const QString& path)
{
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("filePath"), path}}).toJson();
    QList<QByteArray> headers = phoneHeaderLines();
    headers << "Content-Type: text/json"
            << "Content-Length: " + QByteArray::number(body.size()) << "Connection: close";
    return requestHead("POST", "/thumbnail", headers) + body;
}

// The phone's "/thumbnail" of path. The event loop runs while it is awaited and reads what the daemon writes, whose
// output would otherwise fill up and hold the daemon's threads in their writes.
HttpsReply thumbnailOf(quint16 port, const QString& path, int timeoutMs)
{
    HttpsCall call(port, "POST", QStringLiteral("/thumbnail"), phoneHeaders(),
                   QJsonDocument(QJsonObject{{QStringLiteral("filePath"), path}}).toJson());
    return call.wait(timeoutMs) ? call.reply() : HttpsReply();
}

// A small picture in HOME, of a colour of its own; empty when it was not written.
QString writeSmallPicture(int number)
{
    const QString small = QDir::home().filePath(QStringLiteral("small-%1.png").arg(number));
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(QColor::fromHsv(number * 37 % 360, 200, 200));
    return picture.save(small) ? small : QString();
}

// The crafted PNG of 771 KB in HOME, whose text chunks take a helper about a second; empty when it was not written.
QString writeCraftedPicture()
{
    const QString crafted = QDir::home().filePath(QStringLiteral("text771.png"));
    QFile craftedFile(crafted);
    return craftedFile.open(QIODevice::WriteOnly) && craftedFile.write(pngWithTextChunks(771)) > 700 * 1024 ? crafted
                                                                                                            : QString();
}

// How one request of the phone went: milliseconds until its handshake was done and until its reply's head came, or
// the step that failed.
struct Answer
{
    qint64 handshakeMs = -1;
    qint64 ms = -1;
    const char* failedStep = nullptr;
    bool resumed = false;
};

// One request on a connection of its own whose handshake resumes the phone's last TLS session, as a phone does.
Answer answer(quint16 port, const QByteArray& request, int timeoutMs, TlsResumption& resumption)
{
    QElapsedTimer answering;
    answering.start();
    RawPeer peer(&resumption);
    Answer answer;
    if (!peer.connectTcp(port)) {
        answer.failedStep = "connect";
        return answer;
    }
    if (!peer.startTls(timeoutMs)) {
        answer.failedStep = "TLS handshake";
        return answer;
    }
    answer.handshakeMs = answering.elapsed();
    answer.resumed = resumption.lastResumed();
    if (!peer.send(request, timeoutMs)) {
        answer.failedStep = "send";
    } else if (peer.readStatus(timeoutMs) == 0) {
        answer.failedStep = "reply";
    } else {
        answer.ms = answering.elapsed();
    }
    return answer;
}

} // namespace

class TestPictureStarvation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { std::signal(SIGPIPE, SIG_IGN); }

    // For a minute, 30 requests for the thumbnail of a crafted PNG of 771 KB are kept running and a new small
    // picture is asked every 3 s: each small picture gets its thumbnail within 5 s, and "/hello" is answered within
    // a second throughout.
    void craftedPictureHoldsNoOtherOut()
    {
        const QString crafted = writeCraftedPicture();
        QVERIFY(!crafted.isEmpty());

        DaemonProcess daemon(DaemonProcess::pairedDaemonPath());
        QVERIFY(daemon.start());
        const auto port = quint16(daemon.waitForPairedPort(kStartMs));
        QVERIFY2(port > 0, qPrintable(daemon.log().right(2000)));

        // The phone's connections were made before the flood: each of its requests resumes a session from the first,
        // as its full handshakes would otherwise wait their turn of the address's share. The first show its ticket,
        // so that the sessions are known as the phone's and count in no share of its address.
        const QByteArray hello = requestHead("GET", "/hello", {});
        std::vector<std::unique_ptr<TlsResumption>> sessions;
        for (int i = 0; i <= kCraftedRequests; ++i) {
            sessions.push_back(std::make_unique<TlsResumption>());
            QVERIFY(answer(port, requestHead("GET", "/hello", phoneHeaderLines()), kStartMs, *sessions.back()).ms >= 0);
        }
        TlsResumption& helloSession = *sessions.back();

        QElapsedTimer running;
        running.start();
        std::atomic_bool done{false};
        std::atomic_int craftedAnswers{0};
        std::atomic_int craftedResumed{0};
        std::vector<std::thread> phone;
        const QByteArray craftedRequest = thumbnailRequest(crafted);
        for (int i = 0; i < kCraftedRequests; ++i) {
            phone.emplace_back([&, &session = *sessions.at(size_t(i))] {
                while (!done) {
                    const Answer crafted = answer(port, craftedRequest, kRunMs, session);
                    craftedAnswers += crafted.ms >= 0 ? 1 : 0;
                    craftedResumed += crafted.resumed ? 1 : 0;
                }
            });
        }
        std::mutex helloMutex; // covers hellos and lateHellos
        int hellos = 0;
        QStringList lateHellos;
        phone.emplace_back([&] {
            while (!done) {
                const qint64 at = running.elapsed();
                const Answer probe = answer(port, hello, 10 * kHelloMostMs, helloSession);
                {
                    const std::lock_guard<std::mutex> lock(helloMutex);
                    ++hellos;
                    if (probe.ms < 0 || probe.ms >= kHelloMostMs) {
                        lateHellos << QStringLiteral("at %1 ms: %2 (handshake %3 ms%4)")
                                          .arg(at)
                                          .arg(probe.failedStep ? QStringLiteral("no %1").arg(probe.failedStep)
                                                                : QStringLiteral("%1 ms").arg(probe.ms))
                                          .arg(probe.handshakeMs)
                                          .arg(probe.resumed ? QString() : QStringLiteral(", full"));
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(kHelloEveryMs));
            }
        });

        // The small pictures come once the flood runs: the crafted picture's first answer came. Before it,
        // a few seconds under load, its requests hold the phone's threads; "/hello" is probed from the start.
        QVERIFY(QTest::qWaitFor([&craftedAnswers] { return craftedAnswers > 0; }, kStartMs));
        QElapsedTimer asking;
        asking.start();
        QStringList late;
        int asked = 0;
        while (asking.elapsed() < kRunMs) {
            QElapsedTimer pace;
            pace.start();
            const QString small = writeSmallPicture(++asked);
            QVERIFY(!small.isEmpty());
            QElapsedTimer answering;
            answering.start();
            const HttpsReply reply = thumbnailOf(port, small, kSmallPictureWaitMs);
            const qint64 answerMs = answering.elapsed();
            const QImage thumbnail = QImage::fromData(reply.body, "png");
            if (reply.status != 200 || thumbnail.size() != kSmallThumbnailSize || answerMs >= kSmallPictureMostMs) {
                late << QStringLiteral("%1: status %2, %3 x %4 after %5 ms")
                            .arg(asked)
                            .arg(reply.status)
                            .arg(thumbnail.width())
                            .arg(thumbnail.height())
                            .arg(answerMs);
            }
            QTest::qWait(int(std::max<qint64>(0, kSmallPictureEveryMs - pace.elapsed())));
        }
        done = true;
        for (std::thread& thread : phone) {
            thread.join();
        }
        daemon.sendSignal(SIGTERM);
        QVERIFY(daemon.waitForExit(kStartMs));

        qInfo() << "small pictures asked:" << asked << "crafted answers:" << int(craftedAnswers)
                << "resumed:" << int(craftedResumed) << "hellos:" << hellos;
        QVERIFY2(late.isEmpty(), qPrintable(late.join(QStringLiteral("; "))));
        QVERIFY(asked >= kRunMs / kSmallPictureEveryMs - 1);
        QVERIFY(craftedAnswers > kCraftedRequests);
        QCOMPARE(int(craftedResumed), int(craftedAnswers));
        QVERIFY2(lateHellos.isEmpty(), qPrintable(lateHellos.join(QStringLiteral("; "))));
    }

    // Thirty asks of one picture at once, whose decode is held: three of them wait for it, the others are answered at
    // once, as a refused picture is, and a small picture asked after them is shown: the flood holds few of the
    // server's threads.
    void floodOfOnePictureHoldsFewThreads()
    {
        const QString slow = QDir::home().filePath(QStringLiteral("slow.jpg"));
        QFile slowFile(slow);
        QVERIFY(slowFile.open(QIODevice::WriteOnly) && slowFile.write(jpegWithScans(30000)) > 0);
        slowFile.close();
        const QString small = writeSmallPicture(1);
        QVERIFY(!small.isEmpty());
        // The decode and its waits last as long as the test holds them.
        DaemonProcess daemon(DaemonProcess::pairedDaemonPath(),
                             {QStringLiteral("[timers]\npictureDecodeTimeoutMs=%1\npictureFirstTryMs=%1\n"
                                             "pictureHelperWaitMs=%1\npictureHelperStallMs=%1\n")
                                  .arg(kHeldMs)});
        QVERIFY(daemon.start());
        const auto port = quint16(daemon.waitForPairedPort(kStartMs));
        QVERIFY2(port > 0, qPrintable(daemon.log().right(2000)));

        std::atomic_int answered{0};
        std::vector<std::thread> phone;
        qint64 helper = 0;
        // However the test ends, the daemon and its held decode end, and with them the phone's asks.
        const auto release = qScopeGuard([&phone, &helper, &daemon] {
            if (helper > 0) {
                ::kill(pid_t(helper), SIGKILL);
            }
            daemon.sendSignal(SIGKILL);
            for (std::thread& thread : phone) {
                thread.join();
            }
        });
        const QByteArray request = thumbnailRequest(slow);
        for (int i = 0; i < kAsksOfOnePicture; ++i) {
            phone.emplace_back([&answered, &request, port] {
                TlsResumption session;
                answered += answer(port, request, kHeldMs, session).ms >= 0 ? 1 : 0;
            });
        }
        QVERIFY(QTest::qWaitFor(
            [&helper, &daemon] {
                for (const qint64 pid : childProcesses(kDecoderHelper, false, daemon.pid())) {
                    if (processCpuMicroseconds(pid) > 100000) {
                        helper = pid;
                    }
                }
                return helper != 0;
            },
            kStartMs));
        ::kill(pid_t(helper), SIGSTOP);
        QVERIFY(
            QTest::qWaitFor([&answered] { return answered >= kAsksOfOnePicture - kServedAsksOfOnePicture; }, kStartMs));
        const HttpsReply reply = thumbnailOf(port, small, kStartMs);
        QCOMPARE(reply.status, 200);
        QCOMPARE(QImage::fromData(reply.body, "png").size(), kSmallThumbnailSize);
        QCOMPARE(int(answered), kAsksOfOnePicture - kServedAsksOfOnePicture);
    }

    // The phone asks a refused picture over and over: the daemon answers each ask and logs the refusal once, as a
    // line for every ask of a flood would hold the handler threads in their writes once the log's reader lags.
    void refusedPictureIsLoggedOnce()
    {
        const QString crafted = writeCraftedPicture();
        QVERIFY(!crafted.isEmpty());
        DaemonProcess daemon(
            DaemonProcess::pairedDaemonPath(),
            {QStringLiteral("[timers]\npictureDecodeTimeoutMs=%1\npictureFirstTryMs=%1\n").arg(kRefusingLimitMs)});
        QVERIFY(daemon.start());
        const auto port = quint16(daemon.waitForPairedPort(kStartMs));
        QVERIFY2(port > 0, qPrintable(daemon.log().right(2000)));

        for (int i = 0; i < kRefusedAsks; ++i) {
            const HttpsReply reply = thumbnailOf(port, crafted, kStartMs);
            QCOMPARE(reply.status, 200);
            QVERIFY(reply.body.isEmpty());
        }
        daemon.sendSignal(SIGTERM);
        QVERIFY(daemon.waitForExit(kStartMs));
        QCOMPARE(daemon.log().count(QStringLiteral("picture too large to decode")), 1);
    }
};

QTEST_GUILESS_MAIN(TestPictureStarvation)

#include "tst_picture_starvation.moc"
