// Floods against the phone server in a process of its own: the paired phone's parallel uploads, slow bodies from many
// addresses, handshakes by the thousand, malformed framing. Every request of the phone is answered within a second, no
// connection is ended as slow while the server kept it waiting, and the memory comes back afterwards.
#include "handshakeflood.h"
#include "phoneroutes.h"
#include "processmemory.h"
#include "rawpeer.h"
#include "servedroutes.h"
#include "serverprobes.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <thread>
#include <vector>

namespace {

constexpr int kMebibyte = 1024 * 1024;
constexpr int kFloodMs = 30000;
// The memory a flood or a burst may leave behind, 30 s after.
constexpr qint64 kKeptKb = 64 * 1024;
constexpr int kSettleMs = 30000;
// Long enough to see how slow an answer is past its bound.
constexpr int kProbeTimeoutMs = 10000;
const QString kOtherHost = QStringLiteral("127.0.0.250");
const QString kNewPhone = QStringLiteral("127.0.0.251");
constexpr int kConnectionsPerAddress = 16;

// The log lines of the child that end a connection of address as slow; a line may say how many more like it were
// not written.
QStringList behindPace(const ServedRoutes& served, const QString& address)
{
    const QString connection = QStringLiteral(" of %1 behind pace").arg(address);
    QStringList lines;
    for (const QString& line : served.log().split(QLatin1Char('\n'))) {
        if (line.contains(connection + QLatin1Char(' ')) || line.endsWith(connection)) {
            lines << line;
        }
    }
    return lines;
}

// The CPU the child takes over a second, in ms: near 0 while it only waits.
qint64 idleCpuMs(const ServedRoutes& served)
{
    const qint64 before = served.cpuMs();
    QTest::qWait(1000);
    return served.cpuMs() - before;
}

// The paired phone's "/hello" with its ticket, resuming the TLS session of its last connection as the phone does.
qint64 phoneHelloMs(quint16 port, TlsResumption& session)
{
    return helloMs(port, QString(), kProbeTimeoutMs, &session, PhoneRoutes::headerLines(PhoneRoutes::phoneHeaders()));
}

// A malformed or unusual request that the intake must end or answer within its deadline.
enum class Fault
{
    ResetInPausedBody,
    IdentityCoding,
    ChunkedBeforeGzip,
    ExpectContinue,
    OneByteRecords,
};

// Sends the fault's request from source; the status it got (-1: the server closed without one, 0: nothing within
// its deadline).
int sendFault(quint16 port, Fault fault, const QString& source)
{
    constexpr int kDeadlineMs = 10000;
    RawPeer peer;
    if (!peer.connectTcp(port, source) || !peer.startTls()) {
        return 0;
    }
    QList<QByteArray> json{"X-KESH-Version: 13", "Content-Type: text/json"};
    switch (fault) {
    case Fault::ResetInPausedBody:
        // The body fills the read-ahead, which the server's settings keep small, and the peer resets.
        json << "Content-Length: 900000";
        peer.send(requestHead("POST", "/cataloglist", json) + QByteArray(200000, '{'), 1000);
        peer.reset();
        return -1;
    case Fault::IdentityCoding:
    case Fault::ChunkedBeforeGzip:
        json << (fault == Fault::IdentityCoding ? "Transfer-Encoding: identity" : "Transfer-Encoding: chunked, gzip");
        peer.send(requestHead("POST", "/cataloglist", json) + "\nabc");
        break;
    case Fault::ExpectContinue: {
        const QByteArray body = "{\"filePath\":\"All\",\"filePageIndex\":\"0\"}";
        json << "Expect: 100-continue"
             << "Content-Length: " + QByteArray::number(body.size());
        peer.send(requestHead("POST", "/cataloglist", json));
        if (peer.readStatus(1000) != 100) {
            return 0;
        }
        peer.send(body);
        return peer.readNextStatus(kDeadlineMs);
    }
    case Fault::OneByteRecords: {
        QList<QByteArray> lines;
        for (int line = 0; line < 200; ++line) {
            lines << "X-Long-" + QByteArray::number(line) + ": " + QByteArray(290, 'l');
        }
        const QByteArray head = requestHead("GET", "/hello", lines);
        for (const char byte : head) {
            peer.send(QByteArray(1, byte));
        }
        break;
    }
    }
    const int status = peer.readStatus(kDeadlineMs);
    return status != 0 ? status : (peer.waitClosed(0) ? -1 : 0);
}

} // namespace

Q_DECLARE_METATYPE(Fault)

class TestHostileFloods : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { raiseDescriptorLimit(); }

    // The phone sends fifty files of a megabyte at once: all are answered.
    void phoneUploadsInParallel()
    {
        ServedRoutes served;
        QVERIFY(served.isServing());
        const QByteArray body(kMebibyte, 'p');
        const int answered = parallelRequests(50, [&](int i) {
            return phoneStatus(served.port(), "/uploadfile",
                               PhoneRoutes::headerLines(PhoneRoutes::uploadHeaders(QStringLiteral("file%1.bin").arg(i),
                                                                                   kMebibyte, quint64(1000 + i))),
                               body, 60000);
        });
        QVERIFY2(answered == 50,
                 qPrintable(QStringLiteral("%1 answered; %2").arg(answered).arg(served.log().right(2000))));
        QVERIFY2(behindPace(served, QStringLiteral("127.0.0.1")).isEmpty(), qPrintable(served.log().right(2000)));
    }

    // After a restart of the server, the phone offers the sessions of its run before, whose tickets name a key the
    // server no longer has, on many connections at once: each goes on as a full handshake and is answered.
    void unreadableTicketsAreServed()
    {
        ServedRoutes served;
        QVERIFY(served.isServing());
        const quint16 port = served.port();
        TlsResumption phoneSession;
        QVERIFY(phoneHelloMs(port, phoneSession) >= 0);
        SSL_SESSION* const unknown = unknownTicket(phoneSession.session());
        QVERIFY(unknown);
        const int answered = parallelRequests(40, [port, unknown](int) {
            TlsResumption earlierRun;
            earlierRun.offer(unknown);
            RawPeer peer(&earlierRun);
            const bool sent =
                peer.connectTcp(port) && peer.startTls() &&
                peer.send(requestHead("GET", "/hello", PhoneRoutes::headerLines(PhoneRoutes::phoneHeaders())));
            return sent && !earlierRun.lastResumed() ? peer.readStatus(kProbeTimeoutMs) : 0;
        });
        SSL_SESSION_free(unknown);
        QVERIFY2(answered == 40,
                 qPrintable(QStringLiteral("%1 answered; %2").arg(answered).arg(served.log().right(2000))));
        QVERIFY(phoneHelloMs(port, phoneSession) >= 0);
    }

    // Twice, the phone sends 24 bodies of a megabyte at once: 30 s later, the server holds little more than before.
    void burstLeavesNoMemory()
    {
        ServedRoutes served;
        QVERIFY(served.isServing());
        const QByteArray pad(kMebibyte - 64, 'p');
        const QByteArray body = "{\"filePath\":\"All\",\"filePageIndex\":\"0\",\"pad\":\"" + pad + "\"}";
        const qint64 beforeKb = served.residentKb();
        for (int burst = 0; burst < 2; ++burst) {
            const int answered = parallelRequests(24, [&](int) {
                return phoneStatus(
                    served.port(), "/cataloglist",
                    PhoneRoutes::headerLines(PhoneRoutes::phoneHeaders() << QStringLiteral("Content-Type: text/json")),
                    body, 30000);
            });
            QVERIFY2(answered == 24, qPrintable(QStringLiteral("%1; %2").arg(answered).arg(served.log().right(2000))));
        }
        QTRY_VERIFY2_WITH_TIMEOUT(
            served.residentKb() - beforeKb < kKeptKb,
            qPrintable(QStringLiteral("%1 kB over %2 kB").arg(served.residentKb() - beforeKb).arg(beforeKb)),
            kSettleMs);
    }

    // For 30 s, 13 addresses hold 16 connections each whose pairing bodies come a byte every 3 s: the phone's
    // "/hello" is answered within a second all along, and neither its connections nor another host's are ended as
    // slow.
    void slowBodiesLeaveOthersServed()
    {
        ServedRoutes served;
        QVERIFY(served.isServing());
        const quint16 port = served.port();
        const QStringList addresses = hostileAddresses(13);
        std::vector<std::unique_ptr<RawPeer>> crowd(size_t(addresses.size() * kConnectionsPerAddress));
        std::vector<std::thread> opening;
        for (int address = 0; address < addresses.size(); ++address) {
            opening.emplace_back([&, address] {
                for (int i = 0; i < kConnectionsPerAddress; ++i) {
                    crowd[size_t(address * kConnectionsPerAddress + i)] = slowBody(port, addresses[address]);
                }
            });
        }
        for (std::thread& thread : opening) {
            thread.join();
        }
        const Trickle trickle(crowd, "{");
        RepeatedProbe phone([port] { return helloMs(port, QString(), kProbeTimeoutMs); });
        RepeatedProbe otherHost([port] { return helloMs(port, kOtherHost, kProbeTimeoutMs); });
        QTest::qWait(kFloodMs);
        phone.stop();
        otherHost.stop();
        QVERIFY2(phone.slowest() >= 0 && phone.slowest() < 1000, qPrintable(phone.describe()));
        QVERIFY2(otherHost.slowest() >= 0, qPrintable(otherHost.describe()));
        const QStringList ended = behindPace(served, QStringLiteral("127.0.0.1")) + behindPace(served, kOtherHost);
        QVERIFY2(ended.isEmpty(), qPrintable(ended.join(QLatin1Char('\n'))));
    }

    // For 30 s, 200 addresses make the server do full handshakes on 16 connections each: the phone's "/hello", its
    // TLS session resumed as a phone that talked to the desktop before does, is answered within a second all along,
    // and a new phone pairs at every first try within 3 s.
    void handshakeFloodLeavesOthersServed()
    {
        ServedRoutes served({QStringLiteral("--pairing")});
        QVERIFY(served.isServing());
        const quint16 port = served.port();
        const QByteArray grant = newPhoneGrant();
        // The probes run on one thread: the session of each probe is offered by the next.
        TlsResumption phoneSession;
        QVERIFY(helloMs(port, QString(), kProbeTimeoutMs, &phoneSession) >= 0);
        HandshakeFlood flood(port, hostileAddresses(200), kConnectionsPerAddress, HandshakeFlood::Behaviour::Fresh);
        RepeatedProbe phone([&] { return helloMs(port, QString(), kProbeTimeoutMs, &phoneSession); });
        RepeatedProbe pairing([&] { return answerMs(port, grant, 200, kNewPhone, kProbeTimeoutMs); });
        QTest::qWait(kFloodMs);
        phone.stop();
        pairing.stop();
        QVERIFY2(flood.count() > 1000, qPrintable(QString::number(flood.count())));
        QVERIFY2(phone.slowest() >= 0 && phone.slowest() < 1000, qPrintable(phone.describe()));
        QVERIFY(phoneSession.lastResumed());
        QVERIFY2(pairing.slowest() >= 0 && pairing.slowest() < 3000, qPrintable(pairing.describe()));
        QCOMPARE(served.granted(), pairing.count());
    }

    // 3,000 handshakes held half done from the phone's own address: the phone, which resumes its TLS session and
    // shows its ticket, is answered within a second, and 30 s after they end the server holds little more than
    // before.
    void heldHandshakesFromThePhoneAddress()
    {
        ServedRoutes served;
        QVERIFY(served.isServing());
        const quint16 port = served.port();
        const qint64 beforeKb = served.residentKb();
        TlsResumption phoneSession;
        QVERIFY(phoneHelloMs(port, phoneSession) >= 0);
        {
            HandshakeFlood held(port, {QStringLiteral("127.0.0.1")}, 3000, HandshakeFlood::Behaviour::Held);
            QTRY_VERIFY_WITH_TIMEOUT(held.count() >= 3000, 30000);
            RepeatedProbe phone([&] { return phoneHelloMs(port, phoneSession); });
            QTest::qWait(10000);
            phone.stop();
            QVERIFY2(phone.slowest() >= 0 && phone.slowest() < 1000, qPrintable(phone.describe()));
            QVERIFY(phoneSession.lastResumed());
        }
        QTRY_VERIFY2_WITH_TIMEOUT(
            served.residentKb() - beforeKb < kKeptKb,
            qPrintable(QStringLiteral("%1 kB over %2 kB").arg(served.residentKb() - beforeKb).arg(beforeKb)),
            kSettleMs);
    }

    // From the phone's own address, a host keeps 64 connections whose TLS hellos ask for full handshakes that it never
    // finishes: the server answers no more of them at once than the address's share, the others in turn as earlier
    // ones end, and the phone, which resumes its TLS session and shows its ticket, is answered within a second all
    // along.
    void crowdOfThePhoneAddress()
    {
        ServedRoutes served;
        QVERIFY(served.isServing());
        const quint16 port = served.port();
        TlsResumption phoneSession;
        QVERIFY(phoneHelloMs(port, phoneSession) >= 0);
        HandshakeFlood crowd(port, {QStringLiteral("127.0.0.1")}, 64, HandshakeFlood::Behaviour::Unfinished);
        RepeatedProbe phone([&] { return phoneHelloMs(port, phoneSession); });
        QTest::qWait(15000);
        phone.stop();
        QVERIFY2(phone.slowest() >= 0 && phone.slowest() < 1000, qPrintable(phone.describe()));
        QVERIFY(phoneSession.lastResumed());
        QVERIFY2(crowd.count() > 2 * kConnectionsPerAddress, qPrintable(QString::number(crowd.count())));
        QVERIFY2(crowd.peakAnswered() <= kConnectionsPerAddress, qPrintable(QString::number(crowd.peakAnswered())));
    }

    void intakeFaults_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("status");
        QTest::newRow("reset during a paused body") << Fault::ResetInPausedBody << -1;
        QTest::newRow("identity transfer coding") << Fault::IdentityCoding << 501;
        QTest::newRow("chunked before another coding") << Fault::ChunkedBeforeGzip << 400;
        QTest::newRow("Expect: 100-continue, without a ticket") << Fault::ExpectContinue << 401;
        QTest::newRow("a head of 60 kB in one-byte records") << Fault::OneByteRecords << 200;
    }

    // Eight such requests from four addresses are each ended or answered within their deadline, the phone is
    // answered within a second beside them, and the server is idle once they are done.
    void intakeFaults()
    {
        QFETCH(Fault, fault);
        QFETCH(int, status);
        ServedRoutes served({QStringLiteral("--pairing"), QStringLiteral("--ini"),
                             QStringLiteral("[phoneLink]\nreadAheadBytes=65536\n")});
        QVERIFY(served.isServing());
        const quint16 port = served.port();
        RepeatedProbe phone([port] { return helloMs(port, QString(), kProbeTimeoutMs); });
        std::atomic_int expected{0};
        std::vector<std::thread> faults;
        for (int i = 0; i < 8; ++i) {
            faults.emplace_back(
                [&, i] { expected += sendFault(port, fault, hostileAddresses(4).at(i % 4)) == status; });
        }
        for (std::thread& thread : faults) {
            thread.join();
        }
        phone.stop();
        QVERIFY2(expected == 8,
                 qPrintable(QStringLiteral("%1 as expected; %2").arg(expected).arg(served.log().right(2000))));
        QVERIFY2(phone.slowest() >= 0 && phone.slowest() < 1000, qPrintable(phone.describe()));
        // Every connection was ended or answered: nothing is left for the server to do.
        QTRY_VERIFY_WITH_TIMEOUT(idleCpuMs(served) < 100, 3000);
    }

    // A peer that shuts its writing side down right after its request, as soon as its handshake finished or later,
    // is still answered: only a peer that closes before the server's handshake flight went out can say nothing more.
    void halfClosedAfterItsRequestIsAnswered_data()
    {
        QTest::addColumn<bool>("phone");
        QTest::addColumn<int>("pauseMs");
        QTest::newRow("the phone, at once") << true << 0;
        QTest::newRow("another host, at once") << false << 0;
        QTest::newRow("another host, after a pause") << false << 300;
    }
    void halfClosedAfterItsRequestIsAnswered()
    {
        QFETCH(bool, phone);
        QFETCH(int, pauseMs);
        ServedRoutes served;
        QVERIFY(served.isServing());
        RawPeer peer;
        QVERIFY(peer.connectTcp(served.port()) && peer.startTls());
        QTest::qWait(pauseMs);
        const QList<QByteArray> headers =
            phone ? PhoneRoutes::headerLines(PhoneRoutes::phoneHeaders()) : QList<QByteArray>();
        QVERIFY(peer.send(requestHead("GET", "/hello", headers)));
        peer.shutdownWriting();
        const int status = peer.readStatus(kProbeTimeoutMs);
        QVERIFY2(status == 200, qPrintable(QStringLiteral("%1; %2").arg(status).arg(served.log().right(2000))));
    }

    // The server is held still for 2 s, as a loaded machine can hold it, while a phone's head waits half sent: once
    // it goes on, it reads that half and waits for the rest. The time the phone waited on the server is not the
    // phone's delay: its request is answered, not ended behind pace.
    void serverDelayIsNotThePhones()
    {
        ServedRoutes served;
        QVERIFY(served.isServing());
        RawPeer phone;
        QVERIFY(phone.connectTcp(served.port()) && phone.startTls());
        ::kill(pid_t(served.pid()), SIGSTOP);
        QTRY_VERIFY_WITH_TIMEOUT(allThreadsStopped(served.pid()), 10000);
        const bool halfSent = phone.send("GET /hello HTTP/1.1\r\n");
        QTest::qWait(2000);
        ::kill(pid_t(served.pid()), SIGCONT);
        QVERIFY(halfSent);
        // Read by the server meanwhile, unless a loaded machine holds it longer: both halves then come at once.
        QTest::qWait(200);
        QVERIFY(phone.send("\r\n"));
        const int status = phone.readStatus(kProbeTimeoutMs);
        QVERIFY2(status == 200 && !served.log().contains(QStringLiteral("behind pace")),
                 qPrintable(QStringLiteral("%1; %2").arg(status).arg(served.log().right(2000))));
    }
};

int main(int argc, char** argv)
{
    const int served = ServedRoutes::serveWhenAsked(argc, argv);
    if (served >= 0) {
        return served;
    }
    // A flood's write to a connection that the server closed fails instead of ending the test.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication application(argc, argv);
    TestHostileFloods test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hostile_floods.moc"
