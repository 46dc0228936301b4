// A LAN host that answers the reconnect's mDNS query for the paired phone first, with a certificate of its own, or
// relaying the certificate check to the real phone and answering the grant itself: it is never sent a request or a
// ticket, and the session reconnects to the real phone. A session reset keeps the phone's certificate pin, so that a
// reconnect loop still running checks hosts against it.
#include "core/rofileservice.h"
#include "resultcodes.h"
#include "rofileservicetestaccess.h"
#include "sessionharness.h"
#include "utils/crypto.h"

#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr quint64 kContext = 8;
const QStringList kResults{QStringLiteral("sigTransferResult")};

// A host on a loopback port of its own that passes its first connections through to one port (the real phone,
// whose certificate check then passes) and every later one to another (an impostor with a certificate of its own).
class SwitchingRelay
{
public:
    SwitchingRelay(quint16 firstTarget, int firstConnections, quint16 laterTarget)
        : m_firstTarget(firstTarget), m_firstConnections(firstConnections), m_laterTarget(laterTarget)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(0);
        socklen_t length = sizeof(address);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(m_listener, 16);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_accepting = std::thread([this] { accept(); });
    }

    ~SwitchingRelay()
    {
        m_stop = true;
        m_accepting.join();
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            for (const int fd : m_fds) {
                ::shutdown(fd, SHUT_RDWR);
            }
        }
        for (std::thread& pump : m_pumps) {
            pump.join();
        }
        ::close(m_listener);
    }

    quint16 port() const { return m_port; }
    int connections() const { return m_connections; }

private:
    static sockaddr_in loopback(quint16 port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        return address;
    }

    void accept()
    {
        while (!m_stop) {
            pollfd waiting{m_listener, POLLIN, 0};
            if (::poll(&waiting, 1, 100) <= 0) {
                continue;
            }
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            const quint16 target = m_connections++ < m_firstConnections ? m_firstTarget : m_laterTarget;
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in address = loopback(target);
            ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_fds.insert(m_fds.end(), {client, server});
            m_pumps.emplace_back([client, server] { pump(client, server); });
        }
    }

    // Copies bytes both ways until either side closes.
    static void pump(int client, int server)
    {
        pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        char buffer[16 * 1024];
        for (bool open = true; open && ::poll(ends, 2, -1) > 0;) {
            for (int i = 0; i < 2 && open; ++i) {
                if (ends[i].revents == 0) {
                    continue;
                }
                const ssize_t read = ::read(ends[i].fd, buffer, sizeof(buffer));
                open = read > 0 && ::send(ends[1 - i].fd, buffer, size_t(read), MSG_NOSIGNAL) == read;
            }
        }
        ::shutdown(client, SHUT_RDWR);
        ::shutdown(server, SHUT_RDWR);
    }

    const quint16 m_firstTarget;
    const int m_firstConnections;
    const quint16 m_laterTarget;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic_bool m_stop{false};
    std::atomic_int m_connections{0};
    std::thread m_accepting;
    std::mutex m_mutex; // covers m_fds and m_pumps
    std::vector<int> m_fds;
    std::vector<std::thread> m_pumps;
};

} // namespace

class TestPhoneSpoofing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SessionHarness::loadSettings(QStringLiteral("[timers]\nphoneRequestTimeoutMs=300\n"));
        const QString certificate = m_spooferFiles.filePath(QStringLiteral("spoofer.crt"));
        const QString key = m_spooferFiles.filePath(QStringLiteral("spoofer.key"));
        QVERIFY(ensureDesktopCertificate(certificate, key));
        m_spoofer = std::make_unique<FakePhone>(certificate, key);
        QVERIFY(m_spoofer->start());
        QVERIFY(m_spoofer->pin() != FakePhone().pin());
        for (const char* path : {"/grant", "/downloadfile", "/heartbeat", "/echo"}) {
            m_spoofer->setReply("GET", path, phoneReply(200, "spoofed"));
            m_spoofer->setReply("POST", path, phoneReply(200, "spoofed"));
        }
    }

    void cleanupTestCase() { m_spoofer.reset(); }

    // The impostor answers first with its own certificate, or passes the certificate check through to the real
    // phone and then answers the grant with its own: the grant fails its pin, the next answer is tried, and the
    // session goes on with the real phone.
    void spooferFirstGetsNothing_data()
    {
        QTest::addColumn<bool>("relayed");
        for (int run = 1; run <= 10; ++run) {
            QTest::addRow("run %d", run) << false;
        }
        QTest::newRow("the check relayed to the phone") << true;
    }

    void spooferFirstGetsNothing()
    {
        QFETCH(bool, relayed);
        SessionHarness harness;
        QVERIFY(harness.startPaired());
        m_spoofer->clearRequests();
        std::unique_ptr<SwitchingRelay> relay;
        if (relayed) {
            relay = std::make_unique<SwitchingRelay>(harness.phone().port(), 1, m_spoofer->port());
        }
        const QString& phoneId = SessionHarness::kPhoneHostId;
        harness.mdns().setDevices({{QStringLiteral("127.0.0.1"), relayed ? relay->port() : m_spoofer->port(), phoneId},
                                   {QStringLiteral("127.0.0.1"), harness.phone().port(), phoneId}});
        harness.phone().setRoute({"GET", "/downloadfile", {FakeReply::dropped(), phoneReply(200, "real")}, QString()});
        const QString target = QDir::home().filePath(QStringLiteral("spoofed.txt"));
        QFile::remove(target);

        harness.service().downloadCopyFile(QStringLiteral("batch"), QStringLiteral("/sd/a.txt"), target, kContext,
                                           true);

        QVERIFY(harness.waitIdle(1));
        QCOMPARE(harness.events().eventsOf(kResults), QStringList{transferLine(ResultCode::DownloadDone, kContext)});
        QCOMPARE(readFileBytes(target), QByteArray("real"));
        if (relayed) {
            // The check went through to the phone, the grant to the impostor.
            QCOMPARE(relay->connections(), 2);
        }
        // The reconnect granted again at the real phone.
        QTRY_COMPARE(requestsTo(harness.phone(), "/grant"), 1);
        QVERIFY(harness.service().checkMatched());
        QCOMPARE(m_spoofer->requests().size(), 0);
    }

    void resetKeepsThePin()
    {
        SessionHarness harness;
        QVERIFY(harness.startPaired());
        const QByteArray pin = harness.service().phonePin();
        QCOMPARE(pin, harness.phone().pin());

        RoFileServiceTestAccess::resetService(harness.service());

        QCOMPARE(harness.service().phonePin(), pin);
    }

private:
    QTemporaryDir m_spooferFiles;
    std::unique_ptr<FakePhone> m_spoofer;
};

QTEST_GUILESS_MAIN(TestPhoneSpoofing)
#include "tst_phone_spoofing.moc"
