// The real daemon, with its default settings, reached over a LAN from its paired phone's address and from other
// hosts: replayed bytes of the phone's TLS ticket mark nothing, the phone's uploads over fresh TLS connections are all
// answered, a slow peer still ends, an address's new requests are not passed over, a handshake flood leaves neither
// memory nor log behind, connections closed at once after their hello hold nothing, what hosts make the daemon
// log is counted rather than written line by line, and a peer that closed holds nothing while it waits for room or
// for the user's answer, nor makes the daemon work on for it. Run inside the LAN's namespace by
// tests/netns/daemon_on_lan.sh.
#include "handshakeflood.h"
#include "helloandclose.h"
#include "processmemory.h"
#include "rawpeer.h"
#include "resumingcrowd.h"
#include "serverprobes.h"
#include "utils/crypto.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <openssl/ssl.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The defaults of the daemon's settings that the checks lean on.
constexpr int kConnectionsPerAddress = 16;     // phoneLink/connectionsPerAddress
constexpr int kUnverifiedConnectionMs = 10000; // timers/unverifiedConnectionMs

constexpr int kMebibyte = 1024 * 1024;
constexpr int kUploads = 50;
constexpr int kUploadTimeoutMs = 60000;
// Long enough for 200 resumptions to be answered on a loaded machine when nothing holds them back.
constexpr int kCrowdMs = 4000;
constexpr int kCrowd = 200;
constexpr int kFloodMs = 30000;
constexpr int kSettleMs = 30000;
constexpr qint64 kKeptKb = 64 * 1024;
constexpr int kMostLogLines = 300;
// New requests of the busy address, one every 3 s, and how long each is waited for: past 5 s it is late, and how late
// tells the failure.
constexpr int kNewRequests = 19;
constexpr int kNewRequestTimeoutMs = 15000;
// Hosts that send a hello and close at once: a steady stream from the phone's address and the phone's requests beside
// it, and a burst from one address followed by a request of its own.
constexpr int kClosingPerSecond = 200;
constexpr int kClosingMs = 30000;
constexpr int kFreshHelloLimitMs = 2000;
constexpr int kPairingLimitMs = 5000;
constexpr int kResumedEveryMs = 100;
constexpr int kBurst = 240;
constexpr int kBurstPerSecond = 400;
constexpr int kAfterBurstLimitMs = 1000;
// Pairing requests of hosts while the phone is paired: each answered 403, each one line the daemon might log.
constexpr int kGrantConnections = 200;
constexpr int kGrantAddresses = 100;
constexpr int kGrantFloodMs = 20000;
// Requests the server serves on one kept-alive connection.
constexpr int kRequestsPerConnection = 5;
// Connections that the daemon ends at once, and how soon after the log says how many.
constexpr int kEndedAtOnce = 50;
constexpr int kCountedWithinMs = 2000;
// Pairing requests that fill the read-ahead budget (phoneLink/readAheadBytes, 64 MiB) with a 60 KiB head and all but
// the last 100 bytes of a 64 KiB body each, 16 from each of 48 addresses; how soon after they closed the daemon
// holds nothing of them, and the descriptors it may hold beyond those it held before.
constexpr int kRoomAddresses = 48;
constexpr int kRoomHeadBytes = 60 * 1024;
constexpr int kRoomBodyBytes = 64 * 1024;
constexpr int kRoomMissingBytes = 100;
constexpr int kRoomFreedWithinMs = 15000;
constexpr int kRoomSpareDescriptors = 8;
// Requests waiting for the user's answer, how long after their request their peers leave, and how soon after the
// daemon serves others again.
constexpr int kClosedAskers = 30;
constexpr int kAskerLeavesMs = 500;
constexpr int kServedAgainMs = 2000;
// Offers of other computers that wait for the user at once (phoneLink/waitingOffers).
constexpr int kWaitingOffers = 4;
// Digests of large files asked and left, and the daemon's CPU share allowed once their askers left.
constexpr int kLeftDigests = 12;
constexpr qint64 kDigestFileBytes = 8LL * 1024 * 1024 * 1024;
constexpr double kIdleCpuShare = 0.05;

// The daemon and the hosts of the LAN, as the script that made them tells.
struct Lan
{
    QString daemon = qEnvironmentVariable("DAEMON_ADDRESS");
    quint16 port = quint16(qEnvironmentVariableIntValue("DAEMON_PORT"));
    qint64 pid = qEnvironmentVariable("DAEMON_PID").toLongLong();
    QString log = qEnvironmentVariable("DAEMON_LOG");
    QString phone = qEnvironmentVariable("PHONE_ADDRESS");
    QString phoneHostId = qEnvironmentVariable("PHONE_HOST_ID");
    QString phoneKey = qEnvironmentVariable("PHONE_KEY");
    QStringList otherHosts = qEnvironmentVariable("OTHER_HOSTS").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QStringList floodHosts = qEnvironmentVariable("FLOOD_HOSTS").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Given when the phone is not paired yet: the pairing text's check code.
    QByteArray checkCode = qgetenv("CHECK_CODE");

    bool isComplete() const
    {
        return !daemon.isEmpty() && port != 0 && pid != 0 && QFile::exists(log) && !phone.isEmpty() &&
               otherHosts.size() >= 3 && floodHosts.size() >= 200;
    }

    // The phone's version header and a fresh ticket of it.
    QList<QByteArray> phoneHeaders() const
    {
        return {"X-KESH-Version: 13",
                "X-KESH-Ticket: " + requestTicket(phoneKey, phoneHostId, QDateTime::currentSecsSinceEpoch()).toUtf8()};
    }

    QByteArray logText() const
    {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The phone's pairing request, as the script's pairing sends it.
    QByteArray grant() const
    {
        const QByteArray body = QStringLiteral(R"({"auth_hostid":"%1","auth_key":"%2","auth_hostname":"lan phone",)"
                                               R"("auth_version":"4.2.0","lan":"1","check_code":"%3"})")
                                    .arg(phoneHostId, phoneKey, QString::fromLatin1(checkCode))
                                    .toUtf8();
        return requestHead("POST", "/grant",
                           {"X-KESH-Version: 13", "Content-Type: text/json",
                            "Content-Length: " + QByteArray::number(body.size())}) +
               body;
    }
};

const QByteArray kHello = requestHead("GET", "/hello", {});

// How a peer leaves a request it no longer waits for.
enum class Leaving
{
    Fin,
    Reset,
};

// Leaves as told: a FIN keeps the socket, for a close with the server's unread tickets would reset it.
void leave(RawPeer& peer, Leaving leaving)
{
    if (leaving == Leaving::Fin) {
        peer.shutdownWriting();
    } else {
        peer.reset();
    }
}

// The daemon's bus, reached in its namespace: its methods called, its signals watched.
class DeskBus
{
public:
    DeskBus() : m_namespace(qEnvironmentVariable("DESK_NETNS")), m_bus(qEnvironmentVariable("DESK_BUS")) {}
    ~DeskBus()
    {
        if (m_monitor.state() != QProcess::NotRunning) {
            m_monitor.kill();
            m_monitor.waitForFinished();
        }
    }
    DeskBus(const DeskBus&) = delete;
    DeskBus& operator=(const DeskBus&) = delete;

    // Starts to watch the daemon's signals; true once the watch runs.
    bool watch()
    {
        m_monitor.start(QStringLiteral("ip"),
                        inDesk({QStringLiteral("gdbus"), QStringLiteral("monitor"), QStringLiteral("--session"),
                                QStringLiteral("-d"), QStringLiteral("com.vorlen.daemon")}));
        return m_monitor.waitForStarted() && waitFor(QStringList{QStringLiteral("Monitoring signals")}, 5000);
    }
    // Calls a method of the daemon's interface; its reply, empty when the call failed.
    QByteArray call(const QString& method, const QStringList& arguments = {}) const
    {
        QProcess process;
        process.start(
            QStringLiteral("ip"),
            inDesk(QStringList{QStringLiteral("gdbus"), QStringLiteral("call"), QStringLiteral("--session"),
                               QStringLiteral("-d"), QStringLiteral("com.vorlen.daemon"), QStringLiteral("-o"),
                               QStringLiteral("/daemon/fileservice"), QStringLiteral("-m"),
                               QStringLiteral("com.vorlen.daemon.fileservice.") + method} +
                   arguments));
        return process.waitForFinished(10000) && process.exitCode() == 0 ? process.readAllStandardOutput()
                                                                         : QByteArray();
    }
    // Waits until a line that holds every text of parts came since the watch started; whether one did.
    bool waitFor(const QStringList& parts, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (!seen(parts)) {
            if (timer.elapsed() >= timeoutMs) {
                return false;
            }
            m_monitor.waitForReadyRead(int(std::min<qint64>(50, timeoutMs - timer.elapsed())));
        }
        return true;
    }
    // Whether such a line came, once what the watch wrote so far is read.
    bool seen(const QStringList& parts)
    {
        m_lines += QString::fromUtf8(m_monitor.readAllStandardOutput());
        const QStringList lines = m_lines.split(QLatin1Char('\n'));
        return std::any_of(lines.begin(), lines.end(), [&parts](const QString& line) {
            return std::all_of(parts.begin(), parts.end(),
                               [&line](const QString& part) { return line.contains(part); });
        });
    }
    QString lines() const { return m_lines; }

private:
    QStringList inDesk(const QStringList& command) const
    {
        return QStringList{QStringLiteral("netns"), QStringLiteral("exec"), m_namespace, QStringLiteral("env"),
                           QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + m_bus} +
               command;
    }

    const QString m_namespace;
    const QString m_bus;
    QProcess m_monitor;
    QString m_lines;
};

// The descriptors the process holds; -1 when it is gone.
int descriptorsOf(qint64 pid)
{
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    return fds.exists() ? int(fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size()) : -1;
}

// The TCP sockets on port in the process's namespace whose peer closed while the process did not.
int closeWaitOn(qint64 pid, quint16 port)
{
    QFile table(QStringLiteral("/proc/%1/net/tcp").arg(pid));
    if (!table.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray local = ":" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    int count = 0;
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        count += fields.size() > 3 && fields.at(1).endsWith(local) && fields.at(3) == "08";
    }
    return count;
}

// A pairing request of about 60 KiB of head and the given part of its body, announced as bodyBytes.
QByteArray paddedGrant(int headBytes, int bodyBytes, int sentBodyBytes)
{
    QList<QByteArray> headers{"X-KESH-Version: 13", "Content-Type: text/json",
                              "Content-Length: " + QByteArray::number(bodyBytes)};
    for (int line = 0; requestHead("POST", "/grant", headers).size() < headBytes; ++line) {
        headers << "X-Pad-" + QByteArray::number(line) + ": " + QByteArray(1000, 'p');
    }
    return requestHead("POST", "/grant", headers) + QByteArray(sentBodyBytes, ' ');
}

// A peer computer's offer of a share of one file, as a sender makes it.
QByteArray shareOffer(quint64 taskId)
{
    const QByteArray body = "filesType=3";
    return requestHead("POST", "/zidedurededecommit",
                       {"ZidedurEdede-Version: 13", "ZidedurEdede-Taskid: " + QByteArray::number(taskId),
                        "ZidedurEdede-Ticket: t" + QByteArray::number(taskId), "ZidedurEdede-FileNum: 1",
                        "ZidedurEdede-FileNumPc: 1", "ZidedurEdede-Devname: pc",
                        "Content-Type: application/x-www-form-urlencoded",
                        "Content-Length: " + QByteArray::number(body.size())}) +
           body;
}

// A phone of another account, named name, asks to pair from the LAN.
QByteArray otherAccountGrant(const QByteArray& name)
{
    const QByteArray hostId = QCryptographicHash::hash(name, QCryptographicHash::Md5).toHex();
    const QByteArray body = R"({"auth_hostid":")" + hostId + R"(","auth_key":"0therKey0therKey","auth_hostname":")" +
                            name + R"(","auth_version":"4.2.0","lan":"1","user_name":"someone else"})";
    return requestHead("POST", "/grant",
                       {"X-KESH-Version: 13", "Content-Type: text/json",
                        "Content-Length: " + QByteArray::number(body.size())}) +
           body;
}

// A peer with its request sent on a fresh TLS connection from source; nullptr when it could not be sent.
std::unique_ptr<RawPeer> sentRequest(quint16 port, const QString& source, const QString& server,
                                     const QByteArray& request, int timeoutMs = 20000)
{
    auto peer = std::make_unique<RawPeer>();
    if (!peer->connectTcp(port, source, server) || !peer->startTls(timeoutMs) || !peer->send(request, timeoutMs)) {
        return nullptr;
    }
    return peer;
}

// Fills peers with make(i) for each of them, each on a thread of its own.
void sendAtOnce(std::vector<std::unique_ptr<RawPeer>>& peers, const std::function<std::unique_ptr<RawPeer>(int)>& make)
{
    std::vector<std::thread> threads;
    for (size_t i = 0; i < peers.size(); ++i) {
        threads.emplace_back([&peers, &make, i] { peers[i] = make(int(i)); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

// The share of a processor that the process pid used over the next periodMs.
double cpuShareOver(qint64 pid, int periodMs)
{
    const qint64 before = processCpuMicroseconds(pid);
    QElapsedTimer timer;
    timer.start();
    QTest::qWait(periodMs);
    return double(processCpuMicroseconds(pid) - before) / double(timer.nsecsElapsed() / 1000);
}

// What the phone's uploads offer to resume.
enum class Offer
{
    Nothing,
    UnknownTicket,
    OwnSession,
};

// A session of the phone that carries its mark: issued on a connection from the phone's address after a request
// showed the phone's ticket.
std::unique_ptr<TlsResumption> phoneSession(const Lan& lan)
{
    auto session = std::make_unique<TlsResumption>();
    RawPeer phone(session.get());
    if (!phone.connectTcp(lan.port, lan.phone, lan.daemon) || !phone.startTls() ||
        !phone.send(requestHead("GET", "/hello", lan.phoneHeaders())) || phone.readStatus() != 200) {
        return nullptr;
    }
    phone.close();
    return session->session() ? std::move(session) : nullptr;
}

// The session as a TLS 1.2 one, whose hello carries the ticket's bytes. The server cannot resume a TLS 1.3 session in
// a TLS 1.2 handshake, so the secret the copy holds is never used: the hello shows only what any host on the network
// sees.
SSL_SESSION* asTls12(SSL_SESSION* session)
{
    SSL_SESSION* copy = SSL_SESSION_dup(session);
    SSL_SESSION_set_protocol_version(copy, TLS1_2_VERSION);
    return copy;
}

// A TLS 1.3 suite whose hash differs from that of session's suite.
QByteArray mismatchedSuite(SSL_SESSION* session)
{
    const EVP_MD* hash = SSL_CIPHER_get_handshake_digest(SSL_SESSION_get0_cipher(session));
    return EVP_MD_size(hash) == 48 ? "TLS_AES_128_GCM_SHA256" : "TLS_AES_256_GCM_SHA384";
}

// The log lines that tell of connections ended as slow.
int behindPace(const QByteArray& log)
{
    return log.count("behind pace");
}

// A raw upload of the phone, head and whole body at once; its status, 0 without one.
int upload(const Lan& lan, TlsResumption* resumption, const QString& name, const QByteArray& body)
{
    RawPeer phone(resumption);
    if (!phone.connectTcp(lan.port, lan.phone, lan.daemon) || !phone.startTls(kUploadTimeoutMs)) {
        return 0;
    }
    const QList<QByteArray> headers =
        lan.phoneHeaders() + QList<QByteArray>{"Content-Type: application/octet-stream", "fileName: " + name.toUtf8(),
                                               "fileLength: " + QByteArray::number(body.size()),
                                               "Content-Length: " + QByteArray::number(body.size())};
    if (!phone.send(requestHead("POST", "/uploadfile", headers) + body, kUploadTimeoutMs)) {
        return 0;
    }
    return phone.readStatus(kUploadTimeoutMs);
}

// Runs request(i) for i below count at once, each on a thread; how many gave 200.
int inParallel(int count, const std::function<int(int)>& request)
{
    std::atomic_int answered{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&, i] { answered += request(i) == 200; });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return answered;
}

// How long a request on a fresh TLS connection from source takes to be answered with status; -1 without that answer
// within timeoutMs.
qint64 freshRequestMs(const Lan& lan, const QString& source, const QByteArray& request, int status, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    RawPeer peer;
    if (!peer.connectTcp(lan.port, source, lan.daemon) || !peer.startTls(timeoutMs) || !peer.send(request) ||
        peer.readStatus(int(std::max<qint64>(0, timeoutMs - timer.elapsed()))) != status) {
        return -1;
    }
    return timer.elapsed();
}

// How long the phone's "/hello" on a fresh TLS connection takes; -1 without its answer within timeoutMs.
qint64 freshHelloMs(const Lan& lan, int timeoutMs)
{
    return freshRequestMs(lan, lan.phone, requestHead("GET", "/hello", lan.phoneHeaders()), 200, timeoutMs);
}

// The lines of a kind that the log stands for: each line that matches, the count of those held back that it
// carries, and the counts written for the kind alone.
qint64 linesMeant(const QByteArray& log, const QRegularExpression& line, const QString& kind)
{
    static const QRegularExpression carried(QStringLiteral(R"(\((\d+) more like it not logged since the last\)$)"));
    const QRegularExpression alone(QRegularExpression::escape(kind) +
                                   QStringLiteral(R"(: (\d+) more not logged since the last$)"));
    qint64 meant = 0;
    for (const QString& text : QString::fromUtf8(log).split(QLatin1Char('\n'))) {
        if (text.contains(line)) {
            const QRegularExpressionMatch match = carried.match(text);
            meant += 1 + (match.hasMatch() ? match.captured(1).toLongLong() : 0);
        } else if (const QRegularExpressionMatch match = alone.match(text); match.hasMatch()) {
            meant += match.captured(1).toLongLong();
        }
    }
    return meant;
}

} // namespace

Q_DECLARE_METATYPE(Offer)
Q_DECLARE_METATYPE(Leaving)

class TestDaemonOnLan : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A TLS connection that the server closed must fail its write, not end the test.
        std::signal(SIGPIPE, SIG_IGN);
        raiseDescriptorLimit();
        QVERIFY2(m_lan.isComplete(), "run by tests/netns/daemon_on_lan.sh, which tells where the daemon serves");
    }

    // The phone's ticket bytes, replayed by another host in a hello that cannot resume the phone's session, get it a
    // session of its own that is not the phone's: resumed 200 times at once, only its address's share is answered.
    void replayedPhoneTicketMarksNothing_data()
    {
        QTest::addColumn<bool>("tls12");
        QTest::newRow("TLS 1.2 hello") << true;
        QTest::newRow("TLS 1.3 hello of a mismatched suite") << false;
    }
    void replayedPhoneTicketMarksNothing()
    {
        QFETCH(bool, tls12);
        const std::unique_ptr<TlsResumption> phone = phoneSession(m_lan);
        QVERIFY2(phone, "the phone got no TLS session");
        QCOMPARE(SSL_SESSION_get_protocol_version(phone->session()), TLS1_3_VERSION);
        // The mark is there to be replayed: the phone's own session, resumed from its address, is held in no share.
        const ResumingCrowd::Result own =
            ResumingCrowd(m_lan.port, m_lan.daemon, m_lan.phone, phone->session(), [](SSL_CTX*) {
            }).run(kCrowd, kHello, kCrowdMs);
        QVERIFY2(own.peakAnswered > 2 * kConnectionsPerAddress && own.resumed > 2 * kConnectionsPerAddress,
                 qPrintable(QStringLiteral("the phone's own session: ") + own.describe()));

        const QString host = m_lan.otherHosts.at(tls12 ? 0 : 1);
        const QByteArray suite = mismatchedSuite(phone->session());
        const std::function<void(SSL_CTX*)> configure = [tls12, suite](SSL_CTX* context) {
            if (tls12) {
                SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
            } else {
                SSL_CTX_set_ciphersuites(context, suite.constData());
            }
        };
        TlsResumption held;
        configure(held.context());
        SSL_SESSION* replayed = tls12 ? asTls12(phone->session()) : phone->session();
        held.offer(replayed);
        if (tls12) {
            SSL_SESSION_free(replayed);
        }
        {
            RawPeer replay(&held);
            QVERIFY(replay.connectTcp(m_lan.port, host, m_lan.daemon));
            QVERIFY2(replay.startTls(), "the hello with the phone's ticket bytes was refused");
            QVERIFY2(!held.lastResumed(), "a hello that cannot resume the phone's session resumed it");
            QVERIFY(replay.send(kHello));
            QCOMPARE(replay.readStatus(), 200);
        }
        // OpenSSL issues no TLS 1.3 ticket after a PSK it skipped: the host then holds only the replayed bytes, and
        // replays them again.
        const bool issued = held.session() != replayed;
        QVERIFY2(issued || !tls12, qPrintable(host + QStringLiteral(" was issued no ticket")));
        const ResumingCrowd::Result crowd =
            ResumingCrowd(m_lan.port, m_lan.daemon, host, held.session(), configure).run(kCrowd, kHello, kCrowdMs);
        const QString what = issued ? QStringLiteral("resumptions of the session issued to %1 after it replayed the "
                                                     "phone's ticket")
                                    : QStringLiteral("replays of the phone's ticket from %1");
        // A resumption that finds no room in the share may go on as a full handshake: the issued session need only
        // resume at all, the replayed bytes never.
        QVERIFY2(crowd.answered > 0 && (issued ? crowd.resumed > 0 : crowd.resumed == 0),
                 qPrintable(QStringLiteral("%1 %2: %3").arg(kCrowd).arg(what.arg(host), crowd.describe())));
        QVERIFY2(crowd.peakAnswered <= kConnectionsPerAddress,
                 qPrintable(QStringLiteral("%1 %2: %3; its address's share is %4: the phone's mark went with the "
                                           "ticket's bytes")
                                .arg(kCrowd)
                                .arg(what.arg(host), crowd.describe())
                                .arg(kConnectionsPerAddress)));
    }

    // The phone sends 50 files of a MiB at once, head and body in one write, over fresh TLS connections (offering no
    // session, or one the daemon no longer knows, as after its restart) or over sessions that resume: every one is
    // answered, none cut as slow.
    void phoneUploadsInParallel_data()
    {
        QTest::addColumn<Offer>("offer");
        QTest::newRow("fresh TLS, no session offered") << Offer::Nothing;
        QTest::newRow("fresh TLS, a session of an earlier run offered") << Offer::UnknownTicket;
        QTest::newRow("resumed sessions") << Offer::OwnSession;
    }
    void phoneUploadsInParallel()
    {
        QFETCH(Offer, offer);
        std::vector<std::unique_ptr<TlsResumption>> sessions;
        if (offer != Offer::Nothing) {
            const std::unique_ptr<TlsResumption> earlier = phoneSession(m_lan);
            QVERIFY2(earlier, "the phone got no TLS session");
            SSL_SESSION* unknown = unknownTicket(earlier->session());
            QVERIFY(unknown);
            for (int i = 0; i < kUploads; ++i) {
                // A session of its own for each, as each of the phone's connections holds one.
                sessions.push_back(offer == Offer::OwnSession ? phoneSession(m_lan)
                                                              : std::make_unique<TlsResumption>());
                QVERIFY2(sessions.back(), "the phone got no TLS session");
                if (offer == Offer::UnknownTicket) {
                    sessions.back()->offer(unknown);
                }
            }
            SSL_SESSION_free(unknown);
        }
        const QByteArray body(kMebibyte, 'u');
        const int cutBefore = behindPace(m_lan.logText());
        std::atomic_int resumed{0};
        const int answered = inParallel(kUploads, [&](int i) {
            TlsResumption* session = sessions.empty() ? nullptr : sessions[size_t(i)].get();
            const int status = upload(m_lan, session, QStringLiteral("upload%1.bin").arg(i), body);
            resumed += session && session->lastResumed();
            return status;
        });
        const int cut = behindPace(m_lan.logText()) - cutBefore;
        QVERIFY2(answered == kUploads && cut == 0,
                 qPrintable(QStringLiteral("%1 of %2 uploads answered 200, %3 lines of connections behind pace in "
                                           "the log (%4 resumed)")
                                .arg(answered)
                                .arg(kUploads)
                                .arg(cut)
                                .arg(resumed.load())));
        QCOMPARE(resumed.load(), offer == Offer::OwnSession ? kUploads : 0);
    }

    // A host holds 40 connections waiting and one more that sends a byte every 3 s: the slow one is still ended by
    // its pace, long before the deadline of a connection that shows no ticket.
    void slowPeerBesideWaitingConnectionsEnds()
    {
        const QString host = m_lan.otherHosts.at(2);
        RawPeer slow;
        QVERIFY(slow.connectTcp(m_lan.port, host, m_lan.daemon));
        QVERIFY(slow.startTls());
        QElapsedTimer timer;
        timer.start();
        // Each sends a whole hello and never finishes the handshake; one that the server ends opens again.
        const HandshakeFlood waiting(m_lan.port, {host}, 40, HandshakeFlood::Behaviour::Unfinished, m_lan.daemon);
        bool ended = false;
        for (const char byte : QByteArray("POST /grant HTTP/1.1\r\n")) {
            if (!slow.send(QByteArray(1, byte), 100) || slow.waitClosed(3000)) {
                ended = true;
                break;
            }
        }
        QVERIFY2(waiting.count() > 0, "the server answered none of the 40 connections beside the slow peer");
        QVERIFY2(
            ended,
            qPrintable(QStringLiteral("a peer sending a byte every 3 s still open after %1 ms").arg(timer.elapsed())));
        QVERIFY2(timer.elapsed() < kUnverifiedConnectionMs - 1000,
                 qPrintable(QStringLiteral("the slow peer ended %1 ms after its handshake, by its deadline rather "
                                           "than its pace")
                                .arg(timer.elapsed())));
    }

    // The phone keeps 30 requests going on fresh TLS connections and asks anew every 3 s on a fresh one too: each
    // new one is answered within 5 s, not passed over by those that came after it.
    void newRequestsOfABusyAddressAnswered()
    {
        QVERIFY2(freshHelloMs(m_lan, 5000) >= 0, "the phone's request was not answered within 5 s on a quiet daemon");
        std::atomic_bool done{false};
        std::atomic_int streamed{0};
        std::vector<std::thread> streams;
        for (int i = 0; i < 30; ++i) {
            streams.emplace_back([&] {
                while (!done) {
                    streamed += freshHelloMs(m_lan, kNewRequestTimeoutMs) >= 0;
                }
            });
        }
        // Each new request on a thread of its own, so that one that waits does not hold back the next.
        std::vector<qint64> answerMs(kNewRequests, -1);
        std::vector<std::thread> newRequests;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < kNewRequests; ++i) {
            QTest::qWait(int(qMax<qint64>(0, 3000 * (i + 1) - clock.elapsed())));
            newRequests.emplace_back([&, i] { answerMs[size_t(i)] = freshHelloMs(m_lan, kNewRequestTimeoutMs); });
        }
        for (std::thread& request : newRequests) {
            request.join();
        }
        done = true;
        for (std::thread& stream : streams) {
            stream.join();
        }
        QStringList late;
        for (int i = 0; i < kNewRequests; ++i) {
            const qint64 ms = answerMs[size_t(i)];
            if (ms < 0 || ms > 5000) {
                late << QStringLiteral("%1 s: %2")
                            .arg(3 * (i + 1))
                            .arg(ms < 0 ? QStringLiteral("none in %1 ms").arg(kNewRequestTimeoutMs)
                                        : QStringLiteral("%1 ms").arg(ms));
            }
        }
        QVERIFY2(streamed > 30, qPrintable(QStringLiteral("the 30 streams made only %1 requests").arg(streamed)));
        QVERIFY2(late.isEmpty(),
                 qPrintable(QStringLiteral("%1 of %2 new requests late, beside %3 of the 30 streams; asked at:\n")
                                .arg(late.size())
                                .arg(kNewRequests)
                                .arg(streamed) +
                            late.join(QStringLiteral(", "))));
    }

    // 3,200 connections over 200 addresses make the daemon do handshakes for 30 s: 30 s later its memory is back
    // within 64 MiB of where it was, and its log grew by a few hundred lines at most.
    void handshakeFloodLeavesNothingBehind()
    {
        const qint64 beforeKb = residentKb(m_lan.pid);
        QVERIFY(beforeKb > 0);
        const int linesBefore = m_lan.logText().count('\n');
        int handshakes = 0;
        {
            // Half the addresses finish the server's flight and open again at once, half leave it unfinished until
            // the server ends them: both make it sign, and the second makes it cut connections.
            const HandshakeFlood fresh(m_lan.port, m_lan.floodHosts.mid(0, 100), 16, HandshakeFlood::Behaviour::Fresh,
                                       m_lan.daemon);
            const HandshakeFlood unfinished(m_lan.port, m_lan.floodHosts.mid(100, 100), 16,
                                            HandshakeFlood::Behaviour::Unfinished, m_lan.daemon);
            QTest::qWait(kFloodMs);
            handshakes = fresh.count() + unfinished.count();
        }
        const qint64 floodKb = residentKb(m_lan.pid);
        QVERIFY2(handshakes > 0, "the daemon answered no handshake of the flood");
        QTest::qWait(kSettleMs);
        const qint64 afterKb = residentKb(m_lan.pid);
        const int lines = m_lan.logText().count('\n') - linesBefore;
        QVERIFY2(afterKb - beforeKb < kKeptKb && lines <= kMostLogLines,
                 qPrintable(QStringLiteral("%1 kB before, %2 kB after %3 handshakes, %4 kB 30 s later; the log grew by "
                                           "%5 lines, the last:\n")
                                .arg(beforeKb)
                                .arg(floodKb)
                                .arg(handshakes)
                                .arg(afterKb)
                                .arg(lines) +
                            QString::fromUtf8(m_lan.logText().right(500))));
    }

    // The phone's address sends 200 hellos a second, each closed at once, for 30 s: the phone pairs with its check
    // code within 5 s, its "/hello" on a fresh TLS connection every 3 s is answered within 2 s, and every one of its
    // connections that resumes its session is answered.
    void phoneServedBesideHellosClosedAtOnce()
    {
        QVERIFY2(!m_lan.checkCode.isEmpty(), "run with the phone not paired, given the check code");
        QElapsedTimer clock;
        clock.start();
        HelloAndClose closing(m_lan.port, m_lan.phone, kClosingPerSecond, 0, HelloAndClose::Close::Whole, m_lan.daemon);
        QTest::qWait(1000);
        QElapsedTimer pairing;
        pairing.start();
        const qint64 grantMs = freshRequestMs(m_lan, m_lan.phone, m_lan.grant(), 200, kPairingLimitMs);
        QVERIFY2(grantMs >= 0, "the phone's grant with the right check code was not answered within 5 s");
        // Paired, the daemon refuses any grant with 403 before it looks at the request; until then one without the
        // version header gets 401.
        const QByteArray probe = requestHead("POST", "/grant", {"Content-Length: 0"});
        bool paired = false;
        while (!paired && pairing.elapsed() < kPairingLimitMs) {
            paired = freshRequestMs(m_lan, m_lan.phone, probe, 403,
                                    int(std::max<qint64>(1, kPairingLimitMs - pairing.elapsed()))) >= 0;
        }
        QVERIFY2(paired, qPrintable(QStringLiteral("the phone was not paired within %1 ms of its grant (answered "
                                                   "after %2 ms)")
                                        .arg(kPairingLimitMs)
                                        .arg(grantMs)));
        const std::unique_ptr<TlsResumption> session = phoneSession(m_lan);
        QVERIFY2(session, "the phone got no TLS session");
        std::atomic_bool done{false};
        std::atomic_int resumedAnswered{0};
        std::atomic_int resumedFailed{0};
        std::thread resuming([&] {
            while (!done) {
                RawPeer phone(session.get());
                const bool answered = phone.connectTcp(m_lan.port, m_lan.phone, m_lan.daemon) && phone.startTls() &&
                                      phone.send(requestHead("GET", "/hello", m_lan.phoneHeaders())) &&
                                      phone.readStatus() == 200 && session->lastResumed();
                (answered ? resumedAnswered : resumedFailed)++;
                phone.close();
                std::this_thread::sleep_for(std::chrono::milliseconds(kResumedEveryMs));
            }
        });
        QStringList late;
        int asked = 0;
        for (qint64 at = 3000; at < kClosingMs; at += 3000, ++asked) {
            QTest::qWait(int(std::max<qint64>(0, at - clock.elapsed())));
            const qint64 ms = freshHelloMs(m_lan, kFreshHelloLimitMs);
            if (ms < 0) {
                late << QStringLiteral("%1 s").arg(at / 1000);
            }
        }
        QTest::qWait(int(std::max<qint64>(0, kClosingMs - clock.elapsed())));
        done = true;
        resuming.join();
        const int sent = closing.sent();
        QVERIFY2(late.isEmpty(), qPrintable(QStringLiteral("%1 of %2 fresh requests of the phone not answered within "
                                                           "%3 ms beside %4 hellos closed at once; asked at: ")
                                                .arg(late.size())
                                                .arg(asked)
                                                .arg(kFreshHelloLimitMs)
                                                .arg(sent) +
                                            late.join(QStringLiteral(", "))));
        QVERIFY2(resumedFailed == 0 && resumedAnswered > 0,
                 qPrintable(QStringLiteral("%1 of the phone's resumed connections answered, %2 not")
                                .arg(resumedAnswered.load())
                                .arg(resumedFailed.load())));
        QVERIFY2(sent >= kClosingPerSecond * (kClosingMs / 1000) * 9 / 10,
                 qPrintable(QStringLiteral("only %1 hellos closed at once were sent").arg(sent)));
    }

    // 240 hellos from one address in 0.6 s, each closed at once: a request of that address then is answered within a
    // second, and the server wrote no handshake into any of them.
    void hellosClosedAtOnceGetNoHandshake()
    {
        const QString host = m_lan.otherHosts.at(3);
        HelloAndClose burst(m_lan.port, host, kBurstPerSecond, kBurst, HelloAndClose::Close::WritingSide, m_lan.daemon);
        burst.wait();
        QCOMPARE(burst.sent(), kBurst);
        const qint64 ms = freshRequestMs(m_lan, host, kHello, 200, kAfterBurstLimitMs);
        QVERIFY2(ms >= 0, qPrintable(QStringLiteral("the request of %1 after its burst was not answered within %2 ms")
                                         .arg(host)
                                         .arg(kAfterBurstLimitMs)));
        const HelloAndClose::Outcome kept = burst.outcomeOfKept(kUnverifiedConnectionMs);
        QVERIFY2(kept.answered == 0 && kept.open == 0,
                 qPrintable(QStringLiteral("of %1 connections closed after their hello, %2 got a handshake's flight "
                                           "and %3 were still open after %4 ms")
                                .arg(kBurst)
                                .arg(kept.answered)
                                .arg(kept.open)
                                .arg(kUnverifiedConnectionMs)));
    }

    // 200 connections over 100 addresses post pairing requests, kept alive, for 20 s while the phone is paired: the
    // log grows by a few hundred lines at most, and what it says counts every request answered once.
    void grantsWhilePairedAreCounted()
    {
        const int logBefore = m_lan.logText().size();
        const QByteArray grant = m_lan.grant();
        std::atomic_bool done{false};
        std::atomic_int answered{0};
        std::atomic_int cut{0};
        std::vector<std::thread> posters;
        for (int i = 0; i < kGrantConnections; ++i) {
            posters.emplace_back([&, i] {
                const QString source = m_lan.floodHosts.at(i % kGrantAddresses);
                while (!done) {
                    RawPeer host;
                    if (!host.connectTcp(m_lan.port, source, m_lan.daemon) || !host.startTls(kNewRequestTimeoutMs)) {
                        ++cut;
                        continue;
                    }
                    for (int request = 0; request < kRequestsPerConnection && !done; ++request) {
                        const int status = host.send(grant) ? (request == 0 ? host.readStatus(kNewRequestTimeoutMs)
                                                                            : host.readNextStatus(kNewRequestTimeoutMs))
                                                            : 0;
                        if (status != 403) {
                            ++cut;
                            break;
                        }
                        ++answered;
                    }
                }
            });
        }
        QTest::qWait(kGrantFloodMs);
        done = true;
        for (std::thread& poster : posters) {
            poster.join();
        }
        // The count of the last lines held back is due a second after the line before it.
        QTest::qWait(2000);
        const QByteArray log = m_lan.logText().mid(logBefore);
        const qint64 meant = linesMeant(log, QRegularExpression(QStringLiteral("grantService:recv<\\[")),
                                        QStringLiteral("grant requests"));
        const int lines = log.count('\n');
        QVERIFY2(answered > kGrantConnections && lines <= kMostLogLines && meant == answered,
                 qPrintable(QStringLiteral("%1 grants answered 403 (%2 cut), the log grew by %3 lines that stand for "
                                           "%4 grants; its last:\n")
                                .arg(answered.load())
                                .arg(cut.load())
                                .arg(lines)
                                .arg(meant) +
                            QString::fromUtf8(log.right(600))));
    }

    // 50 connections that send nothing after their handshakes end at once: within 2 s the log says how many, not
    // only the first of them.
    void connectionsEndedAtOnceAreCounted()
    {
        const int logBefore = m_lan.logText().size();
        const QRegularExpression ended(QStringLiteral("connection of \\S+ behind pace"));
        std::vector<std::unique_ptr<RawPeer>> idle(kEndedAtOnce);
        std::vector<qint64> closedAtMs(kEndedAtOnce, -1);
        QElapsedTimer clock;
        clock.start();
        std::vector<std::thread> peers;
        for (int i = 0; i < kEndedAtOnce; ++i) {
            peers.emplace_back([&, i] {
                RawPeer& peer = *(idle[size_t(i)] = std::make_unique<RawPeer>());
                if (peer.connectTcp(m_lan.port, m_lan.floodHosts.at(i), m_lan.daemon) && peer.startTls() &&
                    peer.waitClosed(kUnverifiedConnectionMs)) {
                    closedAtMs[size_t(i)] = clock.elapsed();
                }
            });
        }
        for (std::thread& peer : peers) {
            peer.join();
        }
        const qint64 lastClosedMs = *std::max_element(closedAtMs.begin(), closedAtMs.end());
        QVERIFY2(std::find(closedAtMs.begin(), closedAtMs.end(), -1) == closedAtMs.end(),
                 "a connection that sent nothing after its handshake was not ended");
        qint64 meant = 0;
        while (meant < kEndedAtOnce && clock.elapsed() < lastClosedMs + kCountedWithinMs) {
            QTest::qWait(50);
            meant = linesMeant(m_lan.logText().mid(logBefore), ended, QStringLiteral("connections behind pace"));
        }
        QVERIFY2(meant == kEndedAtOnce,
                 qPrintable(QStringLiteral("%1 ms after the last of %2 connections ended, the log counts %3 of them:\n")
                                .arg(kCountedWithinMs)
                                .arg(kEndedAtOnce)
                                .arg(meant) +
                            QString::fromUtf8(m_lan.logText().mid(logBefore).right(600))));
    }

    // 768 pairing requests over 48 addresses, each a body 100 bytes short, fill the read-ahead budget and close with
    // a FIN: within 15 s the daemon holds none of their descriptors and no socket in CLOSE_WAIT. A whole request that
    // half-closed while the budget was full is answered, and so is a bystander's large grant after them.
    void bodiesClosedWhileWaitingForRoomLeaveNothing()
    {
        const int descriptorsBefore = descriptorsOf(m_lan.pid);
        QVERIFY(descriptorsBefore > 0);
        const QByteArray partial = paddedGrant(kRoomHeadBytes, kRoomBodyBytes, kRoomBodyBytes - kRoomMissingBytes);
        std::vector<std::vector<std::unique_ptr<RawPeer>>> flood(kRoomAddresses);
        std::vector<std::thread> senders;
        for (int a = 0; a < kRoomAddresses; ++a) {
            senders.emplace_back([&, a] {
                for (int i = 0; i < kConnectionsPerAddress; ++i) {
                    if (auto peer = sentRequest(m_lan.port, m_lan.floodHosts.at(a), m_lan.daemon, partial)) {
                        flood[size_t(a)].push_back(std::move(peer));
                    }
                }
            });
        }
        for (std::thread& sender : senders) {
            sender.join();
        }
        int sent = 0;
        for (const auto& peers : flood) {
            sent += int(peers.size());
        }
        const int heldWhileFull = descriptorsOf(m_lan.pid) - descriptorsBefore;
        // About 69 KB: past the room any connection has whatever the others hold.
        const QByteArray whole = paddedGrant(kRoomHeadBytes, 9000, 9000);
        const std::unique_ptr<RawPeer> halfClosed =
            sentRequest(m_lan.port, m_lan.otherHosts.at(4), m_lan.daemon, whole);
        QVERIFY2(halfClosed, "the whole grant beside the flood could not be sent");
        halfClosed->shutdownWriting();
        for (const auto& peers : flood) {
            for (const auto& peer : peers) {
                peer->shutdownWriting();
            }
        }
        QElapsedTimer sinceClosed;
        sinceClosed.start();
        int descriptors = 0;
        int closeWait = 0;
        do {
            QTest::qWait(250);
            descriptors = descriptorsOf(m_lan.pid);
            closeWait = closeWaitOn(m_lan.pid, m_lan.port);
        } while ((descriptors > descriptorsBefore + kRoomSpareDescriptors || closeWait != 0) &&
                 sinceClosed.elapsed() < kRoomFreedWithinMs);
        const qint64 waitedMs = sinceClosed.elapsed();
        const int halfClosedStatus = halfClosed->readStatus(5000);
        const qint64 bystanderMs = freshRequestMs(m_lan, m_lan.otherHosts.at(5), whole, 403, 10000);
        QVERIFY2(sent == kRoomAddresses * kConnectionsPerAddress && heldWhileFull > sent / 2,
                 qPrintable(QStringLiteral("%1 partial grants sent, the daemon held %2 more descriptors for them")
                                .arg(sent)
                                .arg(heldWhileFull)));
        QVERIFY2(descriptors <= descriptorsBefore + kRoomSpareDescriptors && closeWait == 0,
                 qPrintable(QStringLiteral("%1 ms after %2 partial grants closed, the daemon holds %3 descriptors (%4 "
                                           "before) and %5 sockets in CLOSE_WAIT")
                                .arg(waitedMs)
                                .arg(sent)
                                .arg(descriptors)
                                .arg(descriptorsBefore)
                                .arg(closeWait)));
        QCOMPARE(halfClosedStatus, 403);
        QVERIFY2(bystanderMs >= 0, "a bystander's grant of 69 KB after the flood closed was not answered in 10 s");
    }

    // The phone asks for access 30 times and leaves each request 0.5 s after it: its next "/hello" is answered
    // within 2 s, as none of them keeps a handler thread for the user's answer.
    void accessAsksClosedFreeTheirThreads_data()
    {
        QTest::addColumn<Leaving>("leaving");
        QTest::newRow("FIN") << Leaving::Fin;
        QTest::newRow("reset") << Leaving::Reset;
    }
    void accessAsksClosedFreeTheirThreads()
    {
        QFETCH(Leaving, leaving);
        std::vector<std::unique_ptr<RawPeer>> askers(kClosedAskers);
        std::vector<std::thread> asking;
        for (int i = 0; i < kClosedAskers; ++i) {
            asking.emplace_back([&, i] {
                askers[size_t(i)] = sentRequest(m_lan.port, m_lan.phone, m_lan.daemon,
                                                requestHead("GET", "/applyauth", m_lan.phoneHeaders()));
                std::this_thread::sleep_for(std::chrono::milliseconds(kAskerLeavesMs));
                if (askers[size_t(i)]) {
                    leave(*askers[size_t(i)], leaving);
                }
            });
        }
        for (std::thread& asker : asking) {
            asker.join();
        }
        QVERIFY2(std::all_of(askers.begin(), askers.end(), [](const auto& asker) { return asker != nullptr; }),
                 "not every access request could be sent");
        const qint64 ms = freshHelloMs(m_lan, kServedAgainMs);
        QVERIFY2(ms >= 0, qPrintable(QStringLiteral("the phone's \"/hello\" after %1 access requests it left was not "
                                                    "answered within %2 ms")
                                         .arg(kClosedAskers)
                                         .arg(kServedAgainMs)));
    }

    // Four computers offer a share and leave their offers 0.5 s later, discovery open to everybody: the dock is told
    // at once that each offer ended, and a fifth computer's offer 2 s later is shown to the user, not refused.
    void offersClosedFreeTheirPlaces_data()
    {
        QTest::addColumn<Leaving>("leaving");
        QTest::addColumn<quint64>("firstId");
        QTest::newRow("FIN") << Leaving::Fin << quint64(910000000001);
        QTest::newRow("reset") << Leaving::Reset << quint64(920000000001);
    }
    void offersClosedFreeTheirPlaces()
    {
        QFETCH(Leaving, leaving);
        QFETCH(quint64, firstId);
        DeskBus bus;
        QVERIFY2(bus.watch(), "the daemon's signals cannot be watched");
        std::vector<std::unique_ptr<RawPeer>> offers;
        for (int i = 0; i < kWaitingOffers; ++i) {
            offers.push_back(sentRequest(m_lan.port, m_lan.otherHosts.at(i), m_lan.daemon, shareOffer(firstId + i)));
            QVERIFY2(offers.back(), "an offer could not be sent");
        }
        for (int i = 0; i < kWaitingOffers; ++i) {
            QVERIFY2(bus.waitFor({QStringLiteral("'182001'"), QString::number(firstId + i)}, 5000),
                     qPrintable(QStringLiteral("offer %1 was not shown:\n").arg(i) + bus.lines().right(1000)));
        }
        QTest::qWait(kAskerLeavesMs);
        for (const auto& offer : offers) {
            leave(*offer, leaving);
        }
        QTest::qWait(kServedAgainMs);
        QStringList stillShown;
        for (int i = 0; i < kWaitingOffers; ++i) {
            if (!bus.seen({QStringLiteral("'182006'"), QString::number(firstId + i)})) {
                stillShown << QString::number(i);
            }
        }
        const quint64 fifthId = firstId + kWaitingOffers;
        const std::unique_ptr<RawPeer> fifth =
            sentRequest(m_lan.port, m_lan.otherHosts.at(kWaitingOffers), m_lan.daemon, shareOffer(fifthId));
        QVERIFY2(fifth, "the fifth offer could not be sent");
        const bool shown = bus.waitFor({QStringLiteral("'182001'"), QString::number(fifthId)}, 2000);
        const int fifthStatus = shown ? 0 : fifth->readStatus(1000);
        leave(*fifth, leaving);
        // The next row's offers find every place free.
        const bool fifthEnded = bus.waitFor({QStringLiteral("'182006'"), QString::number(fifthId)}, kServedAgainMs);
        QVERIFY2(stillShown.isEmpty(),
                 qPrintable(QStringLiteral("%1 ms after their senders left, offers %2 had not ended:\n")
                                .arg(kServedAgainMs)
                                .arg(stillShown.join(QStringLiteral(", "))) +
                            bus.lines().right(1000)));
        QVERIFY2(
            shown,
            qPrintable(QStringLiteral("the fifth offer was not shown to the user (answered %1)").arg(fifthStatus)));
        QVERIFY2(fifthEnded, "the fifth offer did not end once its sender left");
    }

    // Signed in, no phone paired, discovery open: a phone of another account asks to pair and leaves 0.5 s later.
    // A yes then starts nothing, and another account's phone that asks 2 s after the first left is asked about.
    void otherAccountGrantClosedGrantsNothing_data()
    {
        QTest::addColumn<Leaving>("leaving");
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("FIN") << Leaving::Fin << QByteArray("phone that closes");
        QTest::newRow("reset") << Leaving::Reset << QByteArray("phone that resets");
    }
    void otherAccountGrantClosedGrantsNothing()
    {
        QFETCH(Leaving, leaving);
        QFETCH(QByteArray, name);
        DeskBus bus;
        QVERIFY2(bus.watch(), "the daemon's signals cannot be watched");
        const std::unique_ptr<RawPeer> first =
            sentRequest(m_lan.port, m_lan.otherHosts.at(0), m_lan.daemon, otherAccountGrant("first " + name));
        QVERIFY2(first, "the first grant could not be sent");
        QVERIFY2(
            bus.waitFor({QStringLiteral("sigDifferentTesselIdConnectionRequest"), QString::fromUtf8("first " + name)},
                        5000),
            qPrintable(QStringLiteral("the user was not asked about the first phone:\n") + bus.lines().right(1000)));
        QTest::qWait(kAskerLeavesMs);
        leave(*first, leaving);
        QTest::qWait(kAskerLeavesMs);
        QVERIFY2(!bus.call(QStringLiteral("differentTesselIdConnectionResponce"), {QStringLiteral("true")}).isEmpty(),
                 "the user's answer could not be given");
        QTest::qWait(kServedAgainMs - kAskerLeavesMs);
        const bool started =
            bus.seen({QStringLiteral("sigRecvComputerAccessAuth")}) || bus.seen({QStringLiteral("sigCurrentStatus")});
        const std::unique_ptr<RawPeer> second =
            sentRequest(m_lan.port, m_lan.otherHosts.at(1), m_lan.daemon, otherAccountGrant("second " + name));
        QVERIFY2(second, "the second grant could not be sent");
        const bool asked = bus.waitFor(
            {QStringLiteral("sigDifferentTesselIdConnectionRequest"), QString::fromUtf8("second " + name)}, 2000);
        const int secondStatus = asked ? 0 : second->readStatus(1000);
        bus.call(QStringLiteral("differentTesselIdConnectionResponce"), {QStringLiteral("false")});
        QVERIFY2(!started,
                 qPrintable(QStringLiteral("a yes to a phone that had left took effect:\n") + bus.lines().right(1000)));
        QVERIFY2(asked, qPrintable(QStringLiteral("the user was not asked about a second phone 2 s after the first "
                                                  "left (answered %1)")
                                       .arg(secondStatus)));
        QCOMPARE(second->readStatus(5000), 405);
    }

    // The phone asks the digests of 12 files of 8 GB and leaves each request 0.5 s later: 1 s after, the daemon uses
    // under 5 % of a processor, as it reads none of them on.
    void digestsOfAskersThatLeftStop()
    {
        const QString folder = qEnvironmentVariable("DAEMON_HOME") + QStringLiteral("/digests");
        QVERIFY(QDir().mkpath(folder));
        std::vector<std::unique_ptr<RawPeer>> askers(kLeftDigests);
        for (int i = 0; i < kLeftDigests; ++i) {
            QFile file(folder + QStringLiteral("/%1.bin").arg(i));
            // Sparse: the daemon reads 8 GB of zeros without a byte on the disk.
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(kDigestFileBytes));
        }
        std::vector<std::thread> asking;
        for (int i = 0; i < kLeftDigests; ++i) {
            asking.emplace_back([&, i] {
                const QByteArray path = QUrl::toPercentEncoding(folder + QStringLiteral("/%1.bin").arg(i));
                askers[size_t(i)] = sentRequest(
                    m_lan.port, m_lan.phone, m_lan.daemon,
                    requestHead("POST", "/hashtab",
                                m_lan.phoneHeaders() + QList<QByteArray>{"name: " + path, "Content-Length: 0"}));
                std::this_thread::sleep_for(std::chrono::milliseconds(kAskerLeavesMs));
                if (askers[size_t(i)]) {
                    leave(*askers[size_t(i)], Leaving::Fin);
                }
            });
        }
        for (std::thread& asker : asking) {
            asker.join();
        }
        QVERIFY2(std::all_of(askers.begin(), askers.end(), [](const auto& asker) { return asker != nullptr; }),
                 "not every digest request could be sent");
        QTest::qWait(kServedAgainMs / 2);
        const double share = cpuShareOver(m_lan.pid, kServedAgainMs / 2);
        QVERIFY2(share < kIdleCpuShare,
                 qPrintable(QStringLiteral("%1 s after the phone left its %2 digest requests, the daemon used %3 % of "
                                           "a processor")
                                .arg(kServedAgainMs / 2000.0)
                                .arg(kLeftDigests)
                                .arg(share * 100, 0, 'f', 1)));
    }

    // Every handler thread of the phone's serves an access request when a whole "/hello" comes and its peer resets
    // it: once the threads are free, the log counts it.
    void resetRequestWaitingForAThreadIsCounted()
    {
        // The phone's share of the handler threads (phoneLink/connectionsPerAddress and one a processor, at least
        // 8), and a few more that wait for a thread before the one that resets.
        const int askers = kConnectionsPerAddress + int(std::max(8u, std::thread::hardware_concurrency())) + 8;
        std::vector<std::unique_ptr<RawPeer>> asking(static_cast<size_t>(askers));
        sendAtOnce(asking, [&](int) {
            return sentRequest(m_lan.port, m_lan.phone, m_lan.daemon,
                               requestHead("GET", "/applyauth", m_lan.phoneHeaders()));
        });
        QVERIFY2(std::all_of(asking.begin(), asking.end(), [](const auto& asker) { return asker != nullptr; }),
                 "not every access request could be sent");
        // The requests are read, and threads taken, in well under a second.
        QTest::qWait(1000);
        const int logBefore = m_lan.logText().size();
        const std::unique_ptr<RawPeer> resetting =
            sentRequest(m_lan.port, m_lan.phone, m_lan.daemon, requestHead("GET", "/hello", m_lan.phoneHeaders()));
        QVERIFY2(resetting, "the request that resets could not be sent");
        QTest::qWait(kAskerLeavesMs);
        resetting->reset();
        // The user's answer ends the waits, and the askers free their threads.
        DeskBus bus;
        QVERIFY2(!bus.call(QStringLiteral("accessComputerAuth"), {QStringLiteral("false")}).isEmpty(),
                 "the user's answer could not be given");
        for (const auto& asker : asking) {
            asker->close();
        }
        QElapsedTimer clock;
        clock.start();
        qint64 meant = 0;
        while (meant == 0 && clock.elapsed() < kCountedWithinMs) {
            QTest::qWait(50);
            meant = linesMeant(m_lan.logText().mid(logBefore),
                               QRegularExpression(QStringLiteral("reset while it waited for a thread")),
                               QStringLiteral("requests reset before they were served"));
        }
        QVERIFY2(meant >= 1, qPrintable(QStringLiteral("%1 ms after the threads were free, the log does not count the "
                                                       "request reset while it waited:\n")
                                            .arg(kCountedWithinMs) +
                                        QString::fromUtf8(m_lan.logText().mid(logBefore).right(600))));
    }

private:
    const Lan m_lan;
};

QTEST_GUILESS_MAIN(TestDaemonOnLan)
#include "tst_daemon_on_lan.moc"
