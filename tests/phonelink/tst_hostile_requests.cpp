// Requests of a host that holds no ticket: bodies far past any route's limit, a huge pairing request, slow and idle
// connections by the hundred, from one address or many. Memory and the log stay small, the phone's routes keep
// answering, and other hosts are served soon.
#include "fixturefiles.h"
#include "logcapture.h"
#include "phoneroutes.h"
#include "processmemory.h"
#include "rawpeer.h"
#include "serverprobes.h"
#include "signalrecorder.h"
#include "slowhosts.h"
#include "utils/daemonsettings.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace {

constexpr qint64 kHugeBody = 256LL * 1024 * 1024;
constexpr int kChunkBytes = 1024 * 1024;
// A host of the tests' other connections; the phone asks from 127.0.0.1.
const QString kHostileAddress = QStringLiteral("127.0.0.9");
constexpr int kConnectionsPerAddress = 16;
// Another computer, or a new phone, that asks without a ticket while hosts hold connections.
const QString kOtherHost = QStringLiteral("127.0.0.250");
const QString kNewPhone = QStringLiteral("127.0.0.251");
constexpr int kSlowHostsMs = 30000;
// Long enough to see how slow an answer is past its bound.
constexpr int kProbeTimeoutMs = 10000;

// How a huge body is sent: with its length announced, in chunks of a MiB, or in chunks whose size line or whose
// extension never ends.
enum class HugeBody
{
    Announced,
    Chunks,
    EndlessSizeLine,
    EndlessExtension,
};

QList<QByteArray> jsonHead(HugeBody body)
{
    QList<QByteArray> head{"X-KESH-Version: 13", "Content-Type: text/json"};
    head << (body == HugeBody::Announced ? "Content-Length: " + QByteArray::number(kHugeBody)
                                         : QByteArray("Transfer-Encoding: chunked"));
    return head;
}

// The next MiB of a huge body of that kind, sent bytes so far; empty once it is all out.
QByteArray nextPiece(HugeBody body, qint64 sent)
{
    const QByteArray chunk(kChunkBytes, '{');
    switch (body) {
    case HugeBody::Announced:
        return sent < kHugeBody ? chunk : QByteArray();
    case HugeBody::Chunks:
        if (sent < kHugeBody) {
            return QByteArray::number(kChunkBytes, 16) + "\r\n" + chunk + "\r\n";
        }
        return sent == kHugeBody ? QByteArray("0\r\n\r\n") : QByteArray();
    case HugeBody::EndlessSizeLine:
        return sent < kHugeBody / 2 ? QByteArray(kChunkBytes, '0') : QByteArray();
    case HugeBody::EndlessExtension:
        return sent == 0 ? "1;" + QByteArray(kChunkBytes, 'e')
                         : (sent < kHugeBody / 2 ? QByteArray(kChunkBytes, 'e') : QByteArray());
    }
    return QByteArray();
}

// Sends a body of kHugeBody bytes (half of it for the endless lines) until the server stops reading; the bytes
// sent.
qint64 sendHugeBody(quint16 port, const QByteArray& method, const QByteArray& path, HugeBody body)
{
    RawPeer peer;
    if (!peer.connectTcp(port, kHostileAddress) || !peer.startTls()) {
        return -1;
    }
    qint64 sent = 0;
    return peer.sendStream(requestHead(method, path, jsonHead(body)), [&] {
        const QByteArray piece = nextPiece(body, sent);
        sent += kChunkBytes;
        return piece;
    });
}

// How a host without a ticket is slow: it sends nothing, or a byte every 200 ms of a request's head or of a pairing
// request's body, or it announces a pairing request's body past the limit.
enum class Slowness
{
    Idle,
    Head,
    Body,
    LongBody,
};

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

// The phone's "/hello" requests, made one after the other for forMs.
std::unique_ptr<RepeatedProbe> phoneHellosFor(quint16 port, int forMs)
{
    auto phone = std::make_unique<RepeatedProbe>([port] { return helloMs(port); });
    QTest::qWait(forMs);
    phone->stop();
    return phone;
}

} // namespace

Q_DECLARE_METATYPE(HugeBody)
Q_DECLARE_METATYPE(Slowness)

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
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<HugeBody>("body");
        QTest::newRow("announced length") << QByteArray("POST") << QByteArray("/cataloglist") << HugeBody::Announced;
        QTest::newRow("chunks") << QByteArray("POST") << QByteArray("/cataloglist") << HugeBody::Chunks;
        QTest::newRow("chunk size line of 128 MiB")
            << QByteArray("POST") << QByteArray("/cataloglist") << HugeBody::EndlessSizeLine;
        QTest::newRow("chunk extension of 128 MiB")
            << QByteArray("POST") << QByteArray("/cataloglist") << HugeBody::EndlessExtension;
        QTest::newRow("PUT to a body route") << QByteArray("PUT") << QByteArray("/uploadfile") << HugeBody::Announced;
        QTest::newRow("PATCH to a body route, in chunks")
            << QByteArray("PATCH") << QByteArray("/cataloglist") << HugeBody::Chunks;
        QTest::newRow("DELETE to a body route")
            << QByteArray("DELETE") << QByteArray("/zideduredederecv") << HugeBody::Announced;
        QTest::newRow("PUT with a chunk size line of 128 MiB")
            << QByteArray("PUT") << QByteArray("/grant") << HugeBody::EndlessSizeLine;
    }

    void hugeBodies()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(HugeBody, body);
        resetPeakResident();
        const qint64 before = peakResidentKb();
        std::vector<std::thread> senders;
        std::atomic<qint64> sent{0};
        for (int i = 0; i < 8; ++i) {
            senders.emplace_back([&] { sent += sendHugeBody(quint16(m_routes->port()), method, path, body); });
        }
        for (std::thread& sender : senders) {
            sender.join();
        }
        const qint64 grownKb = peakResidentKb() - before;
        QVERIFY2(grownKb < 64 * 1024, qPrintable(QStringLiteral("%1 kB").arg(grownKb)));
        QVERIFY2(sent < 8 * 16 * kChunkBytes, qPrintable(QString::number(sent)));
        QVERIFY(helloMs(quint16(m_routes->port())) >= 0);
    }

    void hugeGrant_data()
    {
        QTest::addColumn<HugeBody>("body");
        QTest::newRow("announced length") << HugeBody::Announced;
        QTest::newRow("chunks") << HugeBody::Chunks;
    }

    void hugeGrant()
    {
        QFETCH(HugeBody, body);
        LogCapture log;
        sendHugeBody(quint16(m_routes->port()), "POST", "/grant", body);
        qint64 logged = 0;
        for (const QString& line : log.lines()) {
            logged += line.toUtf8().size();
        }
        QVERIFY2(logged < 4096, qPrintable(log.lines().join('\n').left(2000)));
    }

    void slowRequestsEndEarly_data()
    {
        QTest::addColumn<Slowness>("slowness");
        QTest::newRow("idle") << Slowness::Idle;
        QTest::newRow("a head's byte every 200 ms") << Slowness::Head;
        QTest::newRow("a pairing body's byte every 200 ms") << Slowness::Body;
        QTest::newRow("a pairing body of 64 KiB and a byte") << Slowness::LongBody;
    }

    // A request that cannot come from a phone or a computer ends well before the deadlines of the handshake (5 s)
    // and of an unverified connection (10 s).
    void slowRequestsEndEarly()
    {
        QFETCH(Slowness, slowness);
        // No phone matched: the pairing route reads the body.
        m_routes->host().status = TransServiceHost::StatusWaiting;
        QElapsedTimer running;
        running.start();
        RawPeer peer;
        QVERIFY(peer.connectTcp(quint16(m_routes->port()), kHostileAddress));
        const QByteArray grantHead = requestHead("POST", "/grant", {"X-KESH-Version: 13", "Content-Type: text/json"});
        switch (slowness) {
        case Slowness::Idle:
            break;
        case Slowness::Head:
            QVERIFY(peer.startTls() && peer.send("GET /hello HTTP/1.1\r\nX-Slow: "));
            break;
        case Slowness::Body:
            QVERIFY(peer.startTls() && peer.send(grantHead.chopped(2) + "Content-Length: 1000\r\n\r\n"));
            break;
        case Slowness::LongBody:
            QVERIFY(peer.startTls() && peer.send(grantHead.chopped(2) + "Content-Length: 65537\r\n\r\n"));
            QCOMPARE(peer.readStatus(), 200);
            break;
        }
        while (!peer.waitClosed(200) && running.elapsed() < 12000) {
            if (slowness != Slowness::Idle) {
                peer.send("a", 100);
            }
        }
        QVERIFY2(running.elapsed() < 4000, qPrintable(QString::number(running.elapsed())));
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
        std::unique_ptr<Trickle> trickle;
        if (slow) {
            // Half of the slow ones start TLS, to be slow in the request's head instead of the handshake.
            trickle = std::make_unique<Trickle>(crowd, "G", [&crowd] {
                for (size_t i = 0; i < crowd.size(); i += 2) {
                    crowd[i]->startTls(200);
                }
            });
        }
        const auto phone = phoneHellosFor(port, seconds * 1000);
        trickle.reset();
        QVERIFY2(phone->slowest() >= 0 && phone->slowest() < 1000, qPrintable(phone->describe()));
        // Past the limit of one address, connections were closed at accept; the others by their deadlines.
        int open = 0;
        for (const auto& peer : crowd) {
            open += peer->waitClosed(0) ? 0 : 1;
        }
        QVERIFY2(open <= (slow ? 0 : kConnectionsPerAddress), qPrintable(QString::number(open)));
    }

    // Other hosts hold every connection they may, or offer files from many addresses at once: the phone's "/hello"
    // is answered within a second all along, and only a few offers wait for the user.
    void phoneKeepsItsRoom_data()
    {
        QTest::addColumn<int>("addresses");
        QTest::addColumn<bool>("offers");
        QTest::newRow("4 addresses x 16 bodies of a byte every 3 s") << 4 << false;
        QTest::newRow("38 offers from 38 addresses") << 38 << true;
    }

    void phoneKeepsItsRoom()
    {
        QFETCH(int, addresses);
        QFETCH(bool, offers);
        std::atomic_int asked{0};
        countOffersShown(asked);
        const quint16 port = quint16(m_routes->port());
        std::vector<std::unique_ptr<RawPeer>> crowd(offers ? 0 : addresses * kConnectionsPerAddress);
        std::vector<std::thread> starting;
        std::atomic_int retryLater{0};
        for (int address = 0; address < addresses; ++address) {
            const QString source = QStringLiteral("127.0.0.%1").arg(20 + address);
            starting.emplace_back([&, source, address] {
                if (offers) {
                    retryLater += offerStatus(port, source, 100 + address, 3000) == 423;
                    return;
                }
                for (int i = 0; i < kConnectionsPerAddress; ++i) {
                    crowd[size_t(address * kConnectionsPerAddress + i)] = slowBody(port, source);
                }
            });
        }
        if (!offers) {
            for (std::thread& thread : starting) {
                thread.join();
            }
            starting.clear();
            QVERIFY(std::all_of(crowd.cbegin(), crowd.cend(), [](const auto& peer) { return bool(peer); }));
        }
        const auto trickle = std::make_unique<Trickle>(crowd, "{");
        const auto phone = phoneHellosFor(port, 6000);
        for (std::thread& thread : starting) {
            thread.join();
        }
        QVERIFY2(phone->slowest() >= 0 && phone->slowest() < 1000, qPrintable(phone->describe()));
        if (offers) {
            const int waiting = DaemonSettings::instance().waitingOffers();
            QCOMPARE(int(asked), waiting);
            QCOMPARE(int(retryLater), addresses - waiting);
        }
    }

    void slowHostsLeaveOthersServed_data()
    {
        QTest::addColumn<int>("addresses");
        QTest::addColumn<int>("otherHostMs");
        QTest::newRow("16 slow connections from one address") << 1 << 1000;
        QTest::newRow("16 slow connections from each of 13 addresses") << 13 << 3000;
    }

    // For 30 s, hosts hold all the connections they may, idle or sending a byte at a time: the phone's "/hello" is
    // answered within a second all along, another host's within its bound.
    void slowHostsLeaveOthersServed()
    {
        QFETCH(int, addresses);
        QFETCH(int, otherHostMs);
        const quint16 port = quint16(m_routes->port());
        SlowHosts hosts(port, hostileAddresses(addresses), kConnectionsPerAddress);
        RepeatedProbe phone([port] { return helloMs(port, QString(), kProbeTimeoutMs); });
        RepeatedProbe otherHost([port] { return helloMs(port, kOtherHost, kProbeTimeoutMs); });
        QTest::qWait(kSlowHostsMs);
        phone.stop();
        otherHost.stop();
        QVERIFY(hosts.opened() >= addresses * kConnectionsPerAddress);
        QVERIFY2(phone.slowest() >= 0 && phone.slowest() < 1000, qPrintable(phone.describe()));
        QVERIFY2(otherHost.slowest() >= 0 && otherHost.slowest() < otherHostMs,
                 qPrintable(otherHost.describe()));
    }

    void pacedHostsLeaveOthersServed_data()
    {
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<int>("perAddress");
        QTest::addColumn<bool>("newPhone");
        QTest::newRow("38 addresses, a connection each, while a new phone pairs") << hostileAddresses(38) << 1 << true;
        QTest::newRow("30 connections from the paired phone's address")
            << QStringList{QStringLiteral("127.0.0.1")} << 30 << false;
    }

    // For 30 s, hosts send bodies just faster than the slowest pace taken from a host without a ticket, and open
    // a new connection as soon as one ends: the paired phone's "/hello" is answered within a second all along,
    // another host's within 3 s; a new phone pairs at every first try within 3 s.
    void pacedHostsLeaveOthersServed()
    {
        QFETCH(QStringList, addresses);
        QFETCH(int, perAddress);
        QFETCH(bool, newPhone);
        std::atomic_int accepted{0};
        if (newPhone) {
            m_routes->host().status = TransServiceHost::StatusWaiting;
            m_routes->host().allowPairing(QStringLiteral("C0deC0deC0deC0de"));
            QObject::connect(
                &m_routes->service(), &RoTransService::sigGrantRequest, &m_routes->service(),
                [&accepted] { ++accepted; }, Qt::DirectConnection);
        }
        const QByteArray request = newPhoneGrant();
        const quint16 port = quint16(m_routes->port());
        // Hosts sharing its address count as any other's: the phone is told apart by the TLS session it resumes,
        // which it got with its ticket.
        TlsResumption phoneSession;
        const auto phoneHello = [&] {
            return helloMs(port, QString(), kProbeTimeoutMs, &phoneSession,
                           PhoneRoutes::headerLines(PhoneRoutes::phoneHeaders()));
        };
        QVERIFY(newPhone || phoneHello() >= 0);
        SlowHosts hosts(port, addresses, perAddress, SlowHosts::Behaviour::Paced);
        std::optional<RepeatedProbe> phone;
        std::optional<RepeatedProbe> pairing;
        if (newPhone) {
            pairing.emplace([&] { return answerMs(port, request, 200, kNewPhone, kProbeTimeoutMs); });
        } else {
            phone.emplace(phoneHello);
        }
        RepeatedProbe otherHost([port] { return helloMs(port, kOtherHost, kProbeTimeoutMs); });
        QTest::qWait(kSlowHostsMs);
        otherHost.stop();
        // Each connection ended at the deadline of a connection without a ticket, and came again.
        QVERIFY2(hosts.opened() >= 2 * addresses.size() * perAddress, qPrintable(QString::number(hosts.opened())));
        QVERIFY2(otherHost.slowest() >= 0 && otherHost.slowest() < 3000,
                 qPrintable(otherHost.describe()));
        if (newPhone) {
            pairing->stop();
            QVERIFY2(pairing->slowest() >= 0 && pairing->slowest() < 3000, qPrintable(pairing->describe()));
            QCOMPARE(int(accepted), pairing->count());
        } else {
            phone->stop();
            QVERIFY2(phone->slowest() >= 0 && phone->slowest() < 1000, qPrintable(phone->describe()));
            QVERIFY(phoneSession.lastResumed());
        }
    }

    // For 30 s, one address holds all the connections it may: a new phone's pairing request is accepted at every
    // first try, within a second.
    void newPhonePairsBesideSlowHost()
    {
        m_routes->host().status = TransServiceHost::StatusWaiting;
        m_routes->host().allowPairing(QStringLiteral("C0deC0deC0deC0de"));
        std::atomic_int accepted{0};
        QObject::connect(
            &m_routes->service(), &RoTransService::sigGrantRequest, &m_routes->service(), [&accepted] { ++accepted; },
            Qt::DirectConnection);
        const QByteArray request = newPhoneGrant();
        const quint16 port = quint16(m_routes->port());
        SlowHosts hosts(port, {kHostileAddress}, kConnectionsPerAddress);
        RepeatedProbe pairing([&] { return answerMs(port, request, 200, kOtherHost, kProbeTimeoutMs); });
        QTest::qWait(kSlowHostsMs);
        pairing.stop();
        QVERIFY2(pairing.slowest() >= 0 && pairing.slowest() < 1000, qPrintable(pairing.describe()));
        QCOMPARE(int(accepted), pairing.count());
    }

    // Twice, the phone sends 24 bodies of a megabyte at once: once they are answered, the resident memory comes
    // back within 16 MiB of what it was before (held in the handler threads' arenas, it grew by some 50 MiB).
    void burstLeavesNoMemory()
    {
        const QString body = QDir::home().filePath(QStringLiteral("burst.json"));
        const QByteArray pad(1024 * 1024 - 64, 'p');
        QVERIFY(writeFile(body, R"({"filePath":"All","filePageIndex":"0","pad":")" + pad + R"("})"));
        const qint64 idleKb = residentKb();
        for (int burst = 0; burst < 2; ++burst) {
            std::vector<std::thread> posts;
            std::atomic_int answered{0};
            for (int i = 0; i < 24; ++i) {
                posts.emplace_back([&] {
                    const CurlReply reply =
                        curlHttps(m_routes->port(), QStringLiteral("/cataloglist"),
                                  PhoneRoutes::phoneHeaders() << QStringLiteral("Content-Type: text/json"),
                                  {QStringLiteral("--data-binary"), QLatin1Char('@') + body});
                    answered += reply.status == 200;
                });
            }
            for (std::thread& post : posts) {
                post.join();
            }
            QCOMPARE(int(answered), 24);
        }
        QTRY_VERIFY2_WITH_TIMEOUT(residentKb() - idleKb < 16 * 1024,
                                  qPrintable(QStringLiteral("%1 kB over %2 kB").arg(residentKb() - idleKb).arg(idleKb)),
                                  30000);
    }

    // The phone sends fifty files at once, each head and body at once as the phone sends them: every upload is
    // answered, none is dropped at the door.
    void phoneUploadsInParallel()
    {
        const QByteArray body(64 * 1024, 'p');
        SignalRecorder results(&m_routes->service(), &RoTransService::sigTransferResult);
        const int answered = parallelRequests(50, [&](int i) {
            const QStringList head =
                PhoneRoutes::uploadHeaders(QStringLiteral("file%1.bin").arg(i), body.size(), quint64(1000 + i));
            return phoneStatus(quint16(m_routes->port()), "/uploadfile", PhoneRoutes::headerLines(head), body, 30000);
        });
        QCOMPARE(answered, 50);
        QTRY_COMPARE(results.size(), 50);
        for (const QList<QVariant>& result : results.emissions()) {
            QCOMPARE(result.first().value<TransferResult>().code, QStringLiteral("30000"));
        }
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
        std::atomic_int asked{0};
        countOffersShown(asked);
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
    // Offers from the local network reach the user; asked counts those shown.
    void countOffersShown(std::atomic_int& asked)
    {
        writeConnectSetting(QStringLiteral("2"), QStringLiteral("2"));
        QObject::connect(
            &m_routes->service(), &RoTransService::sigQuiklyShareCommitRequest, &m_routes->service(),
            [&asked] { ++asked; }, Qt::DirectConnection);
    }

    std::unique_ptr<PhoneRoutes> m_routes;
};

QTEST_GUILESS_MAIN(TestHostileRequests)
#include "tst_hostile_requests.moc"
