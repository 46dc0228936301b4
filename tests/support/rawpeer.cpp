// RawPeer: non-blocking sockets and OpenSSL, every wait bounded by poll.
#include "rawpeer.h"

#include <QElapsedTimer>
#include <QList>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Drives one IPv4 socket, plain or under TLS: after a blocking connect, an operation is tried
// first and, when it would block, polled for with what is left of its timeout. connectTcp opens
// the socket, startTls may then wrap it, and send and readUntil choose their calls by m_ssl. What
// is read gathers in m_received, where the status readers look for a reply's head. close()
// releases it all and, given a TlsResumption, leaves the session there for the next startTls.
int remaining(const QElapsedTimer& timer, int timeoutMs)
{
    // Never below 0, because poll takes a negative timeout as no limit: 5200 ms into a timeout of
    // 5000 gives 0, not -200.
    return int(qMax<qint64>(0, timeoutMs - timer.elapsed()));
}

sockaddr_in serverAddress(quint16 port, const QString& server)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, server.toLatin1().constData(), &address.sin_addr);
    return address;
}

} // namespace

TlsResumption::TlsResumption() : m_context(SSL_CTX_new(TLS_client_method()))
{
    // The context stores no sessions itself; the one to offer is held in m_session alone.
    SSL_CTX_set_session_cache_mode(m_context, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
}

TlsResumption::~TlsResumption()
{
    SSL_SESSION_free(m_session);
    SSL_CTX_free(m_context);
}

void TlsResumption::keep(SSL* ssl)
{
    SSL_SESSION* session = SSL_get1_session(ssl);
    // SSL_get1_session took a reference, which must be either stored or freed. For the session
    // already held, the free drops just that extra reference.
    if (!session || SSL_SESSION_is_resumable(session) != 1 || session == m_session) {
        SSL_SESSION_free(session);
        return;
    }
    SSL_SESSION_free(m_session);
    m_session = session;
}

void TlsResumption::offer(SSL_SESSION* session)
{
    // The new reference is taken before the old one is freed, so offering the session already held
    // does not destroy it.
    SSL_SESSION_up_ref(session);
    SSL_SESSION_free(m_session);
    m_session = session;
}

int startConnection(quint16 port, const QString& source, const QString& server)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source.toLatin1().constData(), &local.sin_addr);
    const sockaddr_in remote = serverAddress(port, server);
    // EINPROGRESS is the usual answer of a non-blocking connect, so the descriptor returned may
    // still be connecting. It belongs to the caller, who closes it.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0 ||
        (::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof(remote)) != 0 && errno != EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

RawPeer::~RawPeer()
{
    close();
}

bool RawPeer::connectTcp(quint16 port, const QString& source, const QString& server)
{
    close();
    // Blocking here, unlike in startConnection, so that connect returns with the outcome; the
    // socket turns non-blocking only once connected.
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        return false;
    }
    if (!source.isEmpty()) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, source.toLatin1().constData(), &local.sin_addr);
        if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
            // The socket stays in m_fd on a failure; close(), the next connectTcp or the
            // destructor closes it.
            return false;
        }
    }
    const sockaddr_in remote = serverAddress(port, server);
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&remote), sizeof(remote)) != 0) {
        return false;
    }
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    return true;
}

bool RawPeer::waitFor(short events, int timeoutMs) const
{
    pollfd wait{m_fd, events, 0};
    // poll also reports an error or a hang-up as an event, so true means the operation is worth
    // trying again, not that it will succeed.
    return ::poll(&wait, 1, timeoutMs) > 0;
}

bool RawPeer::startTls(int timeoutMs)
{
    m_context = m_resumption ? m_resumption->context() : SSL_CTX_new(TLS_client_method());
    if (m_resumption) {
        // The extra reference lets close() free m_context the same way whether it is shared or
        // this peer's own.
        SSL_CTX_up_ref(m_context);
    }
    m_ssl = SSL_new(m_context);
    SSL_set_fd(m_ssl, m_fd);
    if (m_resumption && m_resumption->session()) {
        SSL_set_session(m_ssl, m_resumption->session());
    }
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const int result = SSL_connect(m_ssl);
        if (result == 1) {
            if (m_resumption) {
                m_resumption->setLastResumed(SSL_session_reused(m_ssl) == 1);
            }
            return true;
        }
        const int error = SSL_get_error(m_ssl, result);
        // A handshake step may need to read or to write; an error that is neither leaves events at
        // 0 and ends the attempt.
        const short events = error == SSL_ERROR_WANT_READ ? POLLIN : error == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
        if (events == 0 || !waitFor(events, remaining(timer, timeoutMs))) {
            ERR_clear_error();
            return false;
        }
    }
}

bool RawPeer::send(const QByteArray& bytes, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    int sent = 0;
    while (sent < bytes.size()) {
        const int left = bytes.size() - sent;
        int written = 0;
        short wanted = POLLOUT;
        if (m_ssl) {
            // When this would block, sent does not move, so the next pass repeats the same buffer
            // and length, as OpenSSL asks of a retried write.
            written = SSL_write(m_ssl, bytes.constData() + sent, left);
            if (written <= 0) {
                const int error = SSL_get_error(m_ssl, written);
                ERR_clear_error();
                if (error != SSL_ERROR_WANT_WRITE && error != SSL_ERROR_WANT_READ) {
                    return false;
                }
                // TLS may have to read before it can go on writing, so the wait follows what
                // OpenSSL asked for.
                wanted = error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
                written = 0;
            }
        } else {
            // Without MSG_NOSIGNAL, writing to a connection the server closed would raise SIGPIPE
            // and end the test process; with it the call just fails.
            const ssize_t result = ::send(m_fd, bytes.constData() + sent, size_t(left), MSG_NOSIGNAL);
            if (result < 0 && errno != EAGAIN) {
                return false;
            }
            written = int(qMax<ssize_t>(result, 0));
        }
        sent += written;
        if (written == 0 && !waitFor(wanted, remaining(timer, timeoutMs))) {
            return false;
        }
    }
    return true;
}

int RawPeer::readNextStatus(int timeoutMs)
{
    // Needs a whole head read before. Only that head and its blank line go; bytes of the next
    // reply that came with it stay.
    m_received.remove(0, m_received.indexOf("\r\n\r\n") + 4);
    return readStatus(timeoutMs);
}

void RawPeer::reset()
{
    if (m_fd >= 0) {
        // Lingering for zero seconds makes closing the socket drop unsent data and send a reset
        // instead of a FIN.
        const linger abort{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
    }
    close();
}

void RawPeer::shutdownWriting()
{
    if (m_fd >= 0) {
        ::shutdown(m_fd, SHUT_WR);
    }
}

qint64 RawPeer::sendStream(const QByteArray& head, const std::function<QByteArray()>& produce)
{
    if (!send(head)) {
        return 0;
    }
    qint64 total = 0;
    for (QByteArray chunk = produce(); !chunk.isEmpty(); chunk = produce()) {
        if (!send(chunk)) {
            break;
        }
        // Counts body chunks that send took whole; the head, and a chunk that failed partway, are
        // left out.
        total += chunk.size();
    }
    return total;
}

int RawPeer::readStatus(int timeoutMs)
{
    readUntil([this] { return m_received.contains("\r\n\r\n"); }, timeoutMs);
    // "HTTP/1.1 200 OK"
    const QList<QByteArray> words = m_received.left(m_received.indexOf('\n')).split(' ');
    // The line is parsed whatever ended the wait: "HTTP/1.1 404 Not Found" gives 404, a line of
    // another protocol 0.
    return words.size() >= 2 && words.first().startsWith("HTTP/") ? words.at(1).toInt() : 0;
}

bool RawPeer::waitClosed(int timeoutMs)
{
    // The condition never holds, so true can only mean the close and false only the timeout.
    return readUntil([] { return false; }, timeoutMs);
}

bool RawPeer::readUntil(const std::function<bool()>& enough, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    char buffer[16384];
    for (;;) {
        ssize_t read = 0;
        if (m_ssl) {
            read = SSL_read(m_ssl, buffer, sizeof(buffer));
            if (read <= 0) {
                const int error = SSL_get_error(m_ssl, int(read));
                ERR_clear_error();
                if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
                    return true;
                }
                // Gives a TLS read that would block the same form as a plain recv that would, so
                // the code below serves both.
                read = -1;
                errno = EAGAIN;
            }
        } else {
            read = ::recv(m_fd, buffer, sizeof(buffer), 0);
            if (read == 0) {
                return true;
            }
        }
        if (read > 0) {
            m_received.append(buffer, int(read));
            if (enough()) {
                return false;
            }
            // Reads on without polling, since bytes OpenSSL already took from the socket would not
            // make it readable again.
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            // An error such as a reset counts as closed too.
            return true;
        }
        if (!waitFor(POLLIN, remaining(timer, timeoutMs))) {
            return false;
        }
    }
}

void RawPeer::close()
{
    // The tickets a TLS 1.3 server sends after its handshake were read with the reply. A connection freed without
    // its close_notify has its session made unresumable, as after a failure.
    if (m_ssl && m_resumption) {
        SSL_shutdown(m_ssl);
        ERR_clear_error();
        m_resumption->keep(m_ssl);
    }
    if (m_ssl) {
        SSL_free(m_ssl);
        m_ssl = nullptr;
    }
    if (m_context) {
        SSL_CTX_free(m_context);
        m_context = nullptr;
    }
    // SSL_set_fd does not hand over the descriptor, so SSL_free left it open.
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_received.clear();
}

QByteArray requestHead(const QByteArray& method, const QByteArray& path, const QList<QByteArray>& headers)
{
    QByteArray head = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const QByteArray& header : headers) {
        head += header + "\r\n";
    }
    return head + "\r\n";
}

SSL_SESSION* unknownTicket(SSL_SESSION* session)
{
    const unsigned char* ticket = nullptr;
    size_t size = 0;
    SSL_SESSION_get0_ticket(session, &ticket, &size);
    // The first call only measures the encoding. The second writes it and moves its pointer past
    // the end, hence the separate out.
    QByteArray encoded(i2d_SSL_SESSION(session, nullptr), Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(encoded.data());
    i2d_SSL_SESSION(session, &out);
    // The ticket begins with the name of the key that sealed it.
    const int at = encoded.indexOf(QByteArray(reinterpret_cast<const char*>(ticket), int(size)));
    // size is tested as well, because a search for no bytes matches at 0.
    if (size == 0 || at < 0) {
        return nullptr;
    }
    // Flips every bit of one byte, 0x3a to 0xc5 for instance: the name changes for certain while
    // the length, and so the encoding around it, holds.
    encoded[at] = char(encoded.at(at) ^ 0xff);
    const auto* in = reinterpret_cast<const unsigned char*>(encoded.constData());
    return d2i_SSL_SESSION(nullptr, &in, encoded.size());
}
