// Requests of a host that holds no ticket: bodies far past any route's limit, a huge pairing request, slow and idle
// connections by the hundred. Memory and the log stay small, and the phone's routes keep answering another host.
#include "fixturefiles.h"
#include "logcapture.h"
#include "phoneroutes.h"
#include "processmemory.h"
#include "rawpeer.h"

#include <QElapsedTimer>
#include <QtTest>

#include <sys/resource.h>

#include <atomic>
#include <thread>

namespace {

constexpr qint64 kHugeBody = 256LL * 1024 * 1024;
constexpr int kChunkBytes = 1024 * 1024;
// A host of the tests' other connections; the phone asks from 127.0.0.1.
const QString kHostileAddress = QStringLiteral("127.0.0.9");
constexpr int kConnectionsPerAddress = 16;

QList<QByteArray> jsonHead(bool announceLength)
{
    QList<QByteArray> head{"X-KESH-Version: 13", "Content-Type: text/json"};
    head << (announceLength ? "Content-Length: " + QByteArray::number(kHugeBody) : "Transfer-Encoding: chunked");
    return head;
}

// Sends a body of kHugeBody bytes (announced, or in chunks) until the server stops reading; the bytes sent.
qint64 sendHugeBody(quint16 port, const QByteArray& path, bool announceLength)
{
    RawPeer peer;
    if (!peer.connectTcp(port, kHostileAddress) || !peer.startTls()) {
        return -1;
    }
    const QByteArray chunk(kChunkBytes, '{');
    qint64 sent = 0;
    return peer.sendStream(requestHead("POST", path, jsonHead(announceLength)), [&] {
        if (sent >= kHugeBody) {
            return announceLength ? QByteArray() : QByteArray("0\r\n\r\n");
        }
        sent += kChunkBytes;
        return announceLength ? chunk : QByteArray::number(kChunkBytes, 16) + "\r\n" + chunk + "\r\n";
    });
}

// How long "/hello" takes from the phone's address; -1 without its answer.
qint64 helloMs(quint16 port)
{
    QElapsedTimer timer;
    timer.start();
    RawPeer phone;
    if (!phone.connectTcp(port) || !phone.startTls(1000) ||
        !phone.send(requestHead("GET", "/hello", {"Connection: close"})) || phone.readStatus(1000) != 200) {
        return -1;
    }
    return timer.elapsed();
}

// A fast-transfer offer of one file from source; the status of its reply within timeoutMs, 0 without one.
int offerStatus(quint16 port, const QString& source, int id, int timeoutMs)
{
    const QByteArray body = "filesType=3";
    RawPeer peer;
    if (!peer.connectTcp(port, source) || !peer.startTls() ||
        !peer.send(requestHead("POST", "/zidedurededecommit",
                               {"ZidedurEdede-Version: 13", "ZidedurEdede-Taskid: " + QByteArray::number(id),
                                "ZidedurEdede-Ticket: t" + QByteArray::number(id), "ZidedurEdede-FileNum: 1",
                                "ZidedurEdede-Devname: pc", "Content-Type: application/x-www-form-urlencoded",
                                "Content-Length: " + QByteArray::number(body.size())}) +
                   body)) {
        return -1;
    }
    return peer.readStatus(timeoutMs);
}

void raiseDescriptorLimit()
{
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

} // namespace

class TestHostileRequests : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { raiseDescriptorLimit(); }

    void init()
    {
        m_routes.reset(new PhoneRoutes);
        QVERIFY(m_routes->isServing());
    }

    void cleanup() { m_routes.reset(); }

    void hugeBodies_data()
    {
        QTest::addColumn<bool>("announceLength");
        QTest::newRow("announced length") << true;
        QTest::newRow("chunks") << false;
    }

    void hugeBodies()
    {
        QFETCH(bool, announceLength);
        resetPeakResident();
        const qint64 before = peakResidentKb();
        std::vector<std::thread> senders;
        std::atomic<qint64> sent{0};
        for (int i = 0; i < 8; ++i) {
            senders.emplace_back(
                [&] { sent += sendHugeBody(quint16(m_routes->port()), "/cataloglist", announceLength); });
        }
        for (std::thread& sender : senders) {
            sender.join();
        }
        QVERIFY(peakResidentKb() - before < 64 * 1024);
        QVERIFY2(sent < 8 * 16 * kChunkBytes, qPrintable(QString::number(sent)));
        QVERIFY(helloMs(quint16(m_routes->port())) >= 0);
    }

    void hugeGrant_data() { hugeBodies_data(); }

    void hugeGrant()
    {
        QFETCH(bool, announceLength);
        LogCapture log;
        sendHugeBody(quint16(m_routes->port()), "/grant", announceLength);
        qint64 logged = 0;
        for (const QString& line : log.lines()) {
            logged += line.toUtf8().size();
        }
        QVERIFY2(logged < 4096, qPrintable(log.lines().join('\n').left(2000)));
    }

    void crowdsLeaveThePhoneAnswered_data()
    {
        QTest::addColumn<int>("connections");
        QTest::addColumn<bool>("slow");
        QTest::addColumn<int>("seconds");
        QTest::newRow("200 connections sending a byte every 3 s") << 200 << true << 12;
        QTest::newRow("1,000 idle connections") << 1000 << false << 7;
    }

    void crowdsLeaveThePhoneAnswered()
    {
        QFETCH(int, connections);
        QFETCH(bool, slow);
        QFETCH(int, seconds);
        const quint16 port = quint16(m_routes->port());
        std::vector<std::unique_ptr<RawPeer>> crowd;
        for (int i = 0; i < connections; ++i) {
            crowd.push_back(std::make_unique<RawPeer>());
            QVERIFY(crowd.back()->connectTcp(port, kHostileAddress));
        }
        std::atomic_bool done{false};
        // Half of the slow ones start TLS, to be slow in the request's head instead of the handshake.
        std::thread trickle([&] {
            for (size_t i = 0; slow && i < crowd.size(); i += 2) {
                crowd[i]->startTls(200);
            }
            while (slow && !done) {
                for (const auto& peer : crowd) {
                    peer->send("G", 10);
                }
                for (int wait = 0; wait < 30 && !done; ++wait) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            }
        });
        QElapsedTimer running;
        running.start();
        qint64 slowest = 0;
        while (running.elapsed() < seconds * 1000) {
            const qint64 ms = helloMs(port);
            QVERIFY2(ms >= 0 && ms < 1000, qPrintable(QString::number(ms)));
            slowest = std::max(slowest, ms);
            QTest::qWait(250);
        }
        done = true;
        trickle.join();
        qInfo() << "slowest /hello:" << slowest << "ms";
        // Past the limit of one address, connections were closed at accept; the others by their deadlines.
        int open = 0;
        for (const auto& peer : crowd) {
            open += peer->waitClosed(0) ? 0 : 1;
        }
        QVERIFY2(open <= (slow ? 0 : kConnectionsPerAddress), qPrintable(QString::number(open)));
    }

    void offersWaitOnePerPeer_data()
    {
        QTest::addColumn<int>("repeats");
        QTest::addColumn<int>("otherPeers");
        QTest::newRow("40 offers of one peer") << 39 << 0;
        QTest::newRow("one peer's offers beside another peer's") << 10 << 1;
    }

    // Each peer has one offer waiting for the user at most; the others are told to retry later, and neither the
    // phone's routes nor a stop wait for them.
    void offersWaitOnePerPeer()
    {
        QFETCH(int, repeats);
        QFETCH(int, otherPeers);
        writeConnectSetting(QStringLiteral("2"), QStringLiteral("2"));
        std::atomic_int asked{0};
        QObject::connect(
            &m_routes->service(), &RoTransService::sigQuiklyShareCommitRequest, &m_routes->service(),
            [&asked] { ++asked; }, Qt::DirectConnection);
        const quint16 port = quint16(m_routes->port());
        std::vector<std::thread> waiting;
        const auto offerWaiting = [&](const QString& source, int id) {
            waiting.emplace_back([=] { offerStatus(port, source, id, 10000); });
        };
        offerWaiting(kHostileAddress, 1);
        QTRY_COMPARE(int(asked), 1);
        // In waves below the limit of connections of one address.
        for (int sent = 0; sent < repeats; sent += kConnectionsPerAddress - 2) {
            std::vector<std::thread> wave;
            std::atomic_int retryLater{0};
            const int count = std::min(repeats - sent, kConnectionsPerAddress - 2);
            for (int i = 0; i < count; ++i) {
                wave.emplace_back(
                    [&, i] { retryLater += offerStatus(port, kHostileAddress, 100 + sent + i, 5000) == 423; });
            }
            for (std::thread& thread : wave) {
                thread.join();
            }
            QCOMPARE(int(retryLater), count);
        }
        for (int peer = 0; peer < otherPeers; ++peer) {
            offerWaiting(QStringLiteral("127.0.0.%1").arg(20 + peer), 2 + peer);
        }
        QTRY_COMPARE(int(asked), 1 + otherPeers);
        const qint64 ms = helloMs(port);
        QVERIFY2(ms >= 0 && ms < 1000, qPrintable(QString::number(ms)));
        QElapsedTimer stopping;
        stopping.start();
        m_routes.reset();
        QVERIFY2(stopping.elapsed() < 3000, qPrintable(QString::number(stopping.elapsed())));
        for (std::thread& thread : waiting) {
            thread.join();
        }
    }

private:
    std::unique_ptr<PhoneRoutes> m_routes;
};

QTEST_GUILESS_MAIN(TestHostileRequests)
#include "tst_hostile_requests.moc"
