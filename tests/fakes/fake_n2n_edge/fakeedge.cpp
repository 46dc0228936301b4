// FakeEdge: records are decoded by their own offsets, independently of the daemon's structure.
#include "fakeedge.h"

#include <QJsonDocument>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Accepts TCP connections, cuts their bytes into records of fixed size and logs each record as
// JSON, optionally setting up a network interface to match. listen() either starts a QTcpServer,
// whose connections flow through acceptConnections() and readRecords() to handleRecord(), or fills
// a raw listener's backlog so that further connects hang. With tap set, a start record runs
// scheduleInterface(), the timer and raiseInterface(), while other records run removeInterface().
// m_pendingAddress holds an address still waiting for the timer and m_appliedAddress the one to
// undo later.
constexpr int kRecordSize = 1352;
constexpr int kPortOffset = 1344;
constexpr int kActionOffset = 1348;
const QString kInterface = QStringLiteral("nexo0");

struct TextField
{
    const char* name;
    int offset;
    int width;
};

// The fields lie back to back: the last one ends at 1088 + 256 = 1344, where the port starts, and
// two 4-byte integers complete the 1352 bytes.
constexpr TextField kTextFields[] = {
    {"community", 0, 256},  {"deviceName", 256, 256}, {"supernodeIp", 512, 32}, {"encryptKey", 544, 256},
    {"virtualIp", 800, 32}, {"uid", 832, 256},        {"gid", 1088, 256},
};

qint32 hostInt(const QByteArray& record, int offset)
{
    qint32 value = 0;
    // The integer is taken in the host's byte order, so the sender has to use the same one. The
    // record must reach at least four bytes past the offset.
    std::memcpy(&value, record.constData() + offset, sizeof(value));
    return value;
}

QString fieldText(const QByteArray& record, const TextField& field)
{
    const QByteArray bytes = record.mid(field.offset, field.width);
    const int end = bytes.indexOf('\0');
    // Text that fills the whole width has no terminator and is taken entire. Bytes after a
    // terminator are dropped here but still show in the "hex" value of the log.
    return QString::fromUtf8(end < 0 ? bytes : bytes.left(end));
}

// Runs the ip tool with an argument list; its output is dropped so that stdout stays JSON.
bool runIp(const QStringList& arguments)
{
    QProcess ip;
    ip.setProcessChannelMode(QProcess::MergedChannels);
    ip.start(QStringLiteral("ip"), arguments);
    // Blocks the event loop for up to five seconds. A timeout, a tool that can't be started and a
    // non-zero exit code all count as failure.
    return ip.waitForFinished(5000) && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0;
}

bool connectsWithin(int fd, const sockaddr_in& target, int timeoutMs)
{
    // Without O_NONBLOCK the connect itself could block far longer than timeoutMs; this way it
    // returns at once and poll() limits the wait.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) == 0) {
        return true;
    }
    if (errno != EINPROGRESS) {
        return false;
    }
    pollfd entry{fd, POLLOUT, 0};
    // poll() returns 0 when the time runs out, which is how a connect that gets no reply shows up.
    return poll(&entry, 1, timeoutMs) == 1;
}

} // namespace

FakeEdge::FakeEdge(const EdgeOptions& options, QObject* parent) : QObject(parent), m_options(options)
{
    m_interfaceDelay.setSingleShot(true);
    connect(&m_interfaceDelay, &QTimer::timeout, this, &FakeEdge::raiseInterface);
}

bool FakeEdge::listen()
{
    const bool listening = m_options.neverAccept ? listenWithoutAccepting() : [this] {
        m_server = new QTcpServer(this);
        connect(m_server, &QTcpServer::newConnection, this, &FakeEdge::acceptConnections);
        return m_server->listen(m_options.address, m_options.port);
    }();
    QJsonObject event{{"event", listening ? "listening" : "error"}, {"port", m_options.port}};
    if (!listening) {
        // m_server exists only in the accepting mode, so it tells which source holds the reason.
        event.insert("error", m_server ? m_server->errorString() : QString::fromLocal8Bit(strerror(errno)));
    }
    log(event);
    return listening;
}

// A backlog of 0 holds one pending connection; once a filler sits in it, the kernel drops new SYNs.
bool FakeEdge::listenWithoutAccepting()
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    if (listener < 0) {
        return false;
    }
    // The listener goes in first, so the list has one entry before any filler is added.
    m_heldSockets.append(listener);
    const int reuse = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_options.port);
    address.sin_addr.s_addr = htonl(m_options.address.toIPv4Address());
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(listener, 0) != 0) {
        return false;
    }
    for (;;) {
        const int filler = socket(AF_INET, SOCK_STREAM, 0);
        // With room for one connection, the first filler connects and is kept, and the second gets
        // no reply within 200 ms and is closed. The list then has two entries, which proves that
        // the listener took a filler.
        if (!connectsWithin(filler, address, 200)) {
            ::close(filler);
            return m_heldSockets.size() > 1;
        }
        // Fillers stay open, because the backlog has to remain full.
        m_heldSockets.append(filler);
    }
}

void FakeEdge::acceptConnections()
{
    // One signal can stand for several waiting connections, so the queue is emptied each time.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        const int connection = ++m_lastConnection;
        log({{"event", "accept"}, {"connection", connection}});
        // Each connection has its own count, owned by the readyRead handler and therefore alive as
        // long as that handler is.
        auto records = std::make_shared<int>(0);
        connect(socket, &QTcpSocket::readyRead, this,
                [this, socket, connection, records] { readRecords(socket, connection, *records); });
        connect(socket, &QTcpSocket::disconnected, this, [socket, connection] {
            log({{"event", "closed"}, {"connection", connection}});
            // The socket is still emitting its signal here, so its deletion is left to the event
            // loop.
            socket->deleteLater();
        });
    }
}

void FakeEdge::readRecords(QTcpSocket* socket, int connection, int& records)
{
    // TCP keeps no record borders. Of 3000 buffered bytes two records are read, and the remaining
    // 296 wait in the socket for more data.
    while (socket->bytesAvailable() >= kRecordSize) {
        handleRecord(connection, socket->read(kRecordSize));
        // The count advances only when a limit is set. With closeAfter 2 the second record is
        // still handled, and complete records behind it stay unread.
        if (m_options.closeAfter > 0 && ++records >= m_options.closeAfter) {
            log({{"event", "closing"}, {"connection", connection}});
            socket->disconnectFromHost();
            return;
        }
    }
}

void FakeEdge::handleRecord(int connection, const QByteArray& record)
{
    QJsonObject event{{"event", "record"}, {"connection", connection}};
    for (const TextField& field : kTextFields) {
        event.insert(QLatin1String(field.name), fieldText(record, field));
    }
    event.insert("supernodePort", hostInt(record, kPortOffset));
    const qint32 action = hostInt(record, kActionOffset);
    event.insert("action", action);
    event.insert("hex", QString::fromLatin1(record.toHex()));
    log(event);
    if (!m_options.tap) {
        return;
    }
    // Only the value 1 starts the interface; any other action removes it.
    if (action == 1) {
        scheduleInterface(event.value("virtualIp").toString());
    } else {
        removeInterface();
    }
}

void FakeEdge::scheduleInterface(const QString& address)
{
    // Checked before anything is removed, so a record with a bad or empty address leaves the
    // present interface as it is.
    if (QHostAddress(address).protocol() != QAbstractSocket::IPv4Protocol) {
        log({{"event", "interface"}, {"error", "not an IPv4 address"}});
        return;
    }
    // This has to come before the new address is stored, because it also clears m_pendingAddress.
    removeInterface();
    m_pendingAddress = address;
    m_interfaceDelay.start(m_options.tapDelayMs);
}

// Uses an existing nexo0 (a veth end, say) and makes a tap device only when there is none.
void FakeEdge::raiseInterface()
{
    if (!runIp({"link", "show", "dev", kInterface})) {
        // Remembers whether the link was made here, which later decides between deleting the link
        // and taking off only the address.
        m_createdLink = runIp({"tuntap", "add", "dev", kInterface, "mode", "tap"});
    }
    const QString prefixed = m_pendingAddress + QStringLiteral("/24");
    const bool up =
        runIp({"addr", "replace", prefixed, "dev", kInterface}) && runIp({"link", "set", "dev", kInterface, "up"});
    // Stored even when a command failed, so that removeInterface() still undoes whatever part
    // succeeded.
    m_appliedAddress = m_pendingAddress;
    m_pendingAddress.clear();
    log({{"event", "interface"}, {"name", kInterface}, {"address", m_appliedAddress}, {"up", up}});
}

void FakeEdge::removeInterface()
{
    // A stop that arrives during the delay cancels the start; with no address applied yet, no
    // command runs and nothing is logged.
    m_interfaceDelay.stop();
    m_pendingAddress.clear();
    if (m_appliedAddress.isEmpty()) {
        return;
    }
    if (m_createdLink) {
        runIp({"link", "del", "dev", kInterface});
    } else {
        runIp({"addr", "del", m_appliedAddress + QStringLiteral("/24"), "dev", kInterface});
    }
    log({{"event", "interface"}, {"name", kInterface}, {"address", m_appliedAddress}, {"up", false}});
    m_appliedAddress.clear();
    m_createdLink = false;
}

void FakeEdge::log(QJsonObject event)
{
    const QByteArray line = QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n';
    fwrite(line.constData(), 1, size_t(line.size()), stdout);
    // Output to a pipe is buffered in blocks, so without the flush a waiting reader would see
    // events late.
    fflush(stdout);
}
