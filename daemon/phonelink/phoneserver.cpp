// PhoneServer: the accept loop with its limit per address, TLS connections with their deadlines, the bounded
// bodies, the bare 500 of a failing route and the listener's close.
#include "phoneserver.h"

#include "httpstatus.h"
#include "serverconnections.h"
#include "utils/daemonsettings.h"
#include "utils/logtext.h"

#include <QDebug>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// How often the accept loop looks whether the listener was closed while no connection arrives.
constexpr int kAcceptPassMs = 500;
// The most of a request's head (request line and headers) that a connection may send.
constexpr size_t kMaxHeadBytes = 64 * 1024;
// How long and how much a connection ended with its body unread goes on reading what the peer still sends.
constexpr int kLingerMs = 2000;
constexpr size_t kLingerBytes = 4 * 1024 * 1024;

// Set by a route of this thread's connection whose body was left unread: the connection ends after the reply.
thread_local bool closeAfterReply = false;

// SO_REUSEADDR alone: the library's SO_REUSEPORT would let a second server bind a port that is taken.
void reuseAddressOnly(socket_t sock)
{
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

QString describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// What a handler wrote before it raised is dropped: the reply is a bare 500.
void answerFailure(const httplib::Request& request, httplib::Response& response, std::exception_ptr error)
{
    qCWarning(daemonLog).noquote() << "route failed:" << logText(request.path) << logText(describe(error));
    response.headers.clear();
    response.body.clear();
    response.content_length_ = 0;
    response.content_provider_ = nullptr;
    response.status = HttpStatus::ServerError;
}

// Methods whose body the library reads whole when no route reads it itself.
bool carriesBody(const httplib::Request& request)
{
    return request.method != "GET" && request.method != "HEAD" && request.method != "OPTIONS";
}

int millisecondsUntil(Clock::time_point deadline)
{
    return int(std::max<Clock::rep>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
}

bool waitForSocket(int fd, short events, int timeoutMs)
{
    pollfd wait{fd, events, 0};
    int ready = 0;
    do {
        ready = ::poll(&wait, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && (wait.revents & (events | POLLHUP | POLLERR)) != 0;
}

// The events that an SSL call waiting for the socket needs; 0 when it failed for good.
short sslWait(SSL* ssl, int result)
{
    switch (SSL_get_error(ssl, result)) {
    case SSL_ERROR_WANT_READ:
        return POLLIN;
    case SSL_ERROR_WANT_WRITE:
        return POLLOUT;
    default:
        ERR_clear_error();
        return 0;
    }
}

// Closing a socket with unread bytes resets the connection, which can destroy the reply before the peer read it:
// the bytes the peer still sends are read and dropped until it closes, a little of them at most.
void lingerUntilPeerCloses(int fd)
{
    ::shutdown(fd, SHUT_WR);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kLingerMs);
    char dropped[16 * 1024];
    size_t left = kLingerBytes;
    while (left > 0 && waitForSocket(fd, POLLIN, millisecondsUntil(deadline))) {
        const ssize_t read = ::read(fd, dropped, std::min(left, sizeof(dropped)));
        if (read == 0 || (read < 0 && errno != EAGAIN && errno != EINTR)) {
            return;
        }
        left -= size_t(std::max<ssize_t>(read, 0));
    }
}

int milliseconds(time_t seconds, time_t microseconds)
{
    return int(seconds * 1000 + microseconds / 1000);
}

SSL_CTX* serverContext(const QString& certificateFile, const QString& keyFile)
{
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context) {
        return nullptr;
    }
    SSL_CTX_set_options(context, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_mode(context, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    const QByteArray certificate = certificateFile.toLocal8Bit();
    const QByteArray key = keyFile.toLocal8Bit();
    if (SSL_CTX_use_certificate_chain_file(context, certificate.constData()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, key.constData(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(context) != 1) {
        ERR_clear_error();
        SSL_CTX_free(context);
        return nullptr;
    }
    return context;
}

void peerOf(const sockaddr_storage& peer, std::string& address, int& port)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (peer.ss_family == AF_INET6) {
        const auto& ipv6 = reinterpret_cast<const sockaddr_in6&>(peer);
        inet_ntop(AF_INET6, &ipv6.sin6_addr, text, sizeof(text));
        port = ntohs(ipv6.sin6_port);
    } else {
        const auto& ipv4 = reinterpret_cast<const sockaddr_in&>(peer);
        inet_ntop(AF_INET, &ipv4.sin_addr, text, sizeof(text));
        port = ntohs(ipv4.sin_port);
    }
    address = text;
}

} // namespace

// One TLS connection as the library's request processing reads and writes it. While a request's head is being
// read, every wait is bounded by the head's deadline and the head by kMaxHeadBytes.
class PhoneServer::TlsStream : public httplib::Stream
{
public:
    TlsStream(SSL* ssl, int fd, std::string address, int port, int readTimeoutMs, int writeTimeoutMs)
        : m_ssl(ssl), m_fd(fd), m_address(std::move(address)), m_port(port), m_readTimeoutMs(readTimeoutMs),
          m_writeTimeoutMs(writeTimeoutMs)
    {
    }

    // Waits up to timeoutMs for the first byte of a request; then its head must be complete within headTimeoutMs.
    bool waitForRequest(int timeoutMs, int headTimeoutMs)
    {
        if (SSL_pending(m_ssl) == 0 && !waitForSocket(m_fd, POLLIN, timeoutMs)) {
            return false;
        }
        m_headDeadline = Clock::now() + std::chrono::milliseconds(headTimeoutMs);
        m_headBytes = 0;
        m_lineEnds = 0;
        m_inHead = true;
        return true;
    }

    bool is_readable() const override { return SSL_pending(m_ssl) > 0 || waitForSocket(m_fd, POLLIN, readWait()); }
    bool is_writable() const override { return waitForSocket(m_fd, POLLOUT, m_writeTimeoutMs); }

    ssize_t read(char* data, size_t size) override
    {
        if (m_inHead) {
            if (m_headBytes >= kMaxHeadBytes) {
                qInfo().noquote() << "request head of" << logText(m_address) << "too long";
                return -1;
            }
            size = std::min(size, kMaxHeadBytes - m_headBytes);
        }
        for (;;) {
            const int read = SSL_read(m_ssl, data, int(std::min<size_t>(size, INT_MAX)));
            if (read > 0) {
                followHead(data, size_t(read));
                return read;
            }
            if (SSL_get_error(m_ssl, read) == SSL_ERROR_ZERO_RETURN) {
                return 0;
            }
            const short events = sslWait(m_ssl, read);
            if (events == 0 || !waitForSocket(m_fd, events, readWait())) {
                if (m_inHead && Clock::now() >= m_headDeadline) {
                    qInfo().noquote() << "request head of" << logText(m_address) << "too slow";
                }
                return -1;
            }
        }
    }

    ssize_t write(const char* data, size_t size) override
    {
        for (;;) {
            const int written = SSL_write(m_ssl, data, int(std::min<size_t>(size, INT_MAX)));
            if (written > 0) {
                return written;
            }
            const short events = sslWait(m_ssl, written);
            if (events == 0 || !waitForSocket(m_fd, events, m_writeTimeoutMs)) {
                return -1;
            }
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        ip = m_address;
        port = m_port;
    }

    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        sockaddr_storage local{};
        socklen_t length = sizeof(local);
        if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
            peerOf(local, ip, port);
        }
    }

    socket_t socket() const override { return m_fd; }

private:
    int readWait() const
    {
        return m_inHead ? std::min(m_readTimeoutMs, millisecondsUntil(m_headDeadline)) : m_readTimeoutMs;
    }

    // The head ends with an empty line; the library reads it a byte at a time, so no body byte is counted.
    void followHead(const char* data, size_t size)
    {
        if (!m_inHead) {
            return;
        }
        m_headBytes += size;
        for (size_t i = 0; i < size && m_inHead; ++i) {
            if (data[i] == '\n') {
                m_inHead = ++m_lineEnds < 2;
            } else if (data[i] != '\r') {
                m_lineEnds = 0;
            }
        }
    }

    SSL* const m_ssl;
    const int m_fd;
    const std::string m_address;
    const int m_port;
    const int m_readTimeoutMs;
    const int m_writeTimeoutMs;
    bool m_inHead = false;
    Clock::time_point m_headDeadline;
    size_t m_headBytes = 0;
    int m_lineEnds = 0;
};

PhoneServer::PhoneServer(const QString& certificateFile, const QString& keyFile)
    : m_context(serverContext(certificateFile, keyFile))
{
    const DaemonSettings& settings = DaemonSettings::instance();
    const int threads = settings.serverConnectionsPerAddress() + int(std::max(8u, std::thread::hardware_concurrency()));
    m_connections = std::make_unique<ServerConnections>(settings.serverConnectionsPerAddress(), threads);
    set_socket_options(&reuseAddressOnly);
    // Accepted connections inherit it: a reply's small body does not wait for the acknowledgement of its headers.
    set_tcp_nodelay(true);
    set_read_timeout(std::chrono::milliseconds(settings.serverReadTimeoutMs()));
    set_write_timeout(std::chrono::milliseconds(settings.serverWriteTimeoutMs()));
    set_exception_handler(&answerFailure);
    set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        if (!carriesBody(request)) {
            // The library leaves a body of these methods unread: its bytes must not pass for the next request.
            closeAfterReply =
                request.has_header("Transfer-Encoding") || request.get_header_value<uint64_t>("Content-Length") > 0;
            return HandlerResponse::Unhandled;
        }
        if (m_bodyRoutes.count(request.path) != 0) {
            return HandlerResponse::Unhandled;
        }
        closeAfterReply = true;
        response.status = HttpStatus::NotFound;
        return HandlerResponse::Handled;
    });
}

PhoneServer::~PhoneServer()
{
    if (m_context) {
        SSL_CTX_free(m_context);
    }
}

bool PhoneServer::is_valid() const
{
    return m_context != nullptr;
}

void PhoneServer::serve()
{
    // The library listens with a backlog of 5, which a burst of connections fills before they are turned away.
    ::listen(svr_sock_, SOMAXCONN);
    m_connections->open();
    for (;;) {
        const socket_t listener = svr_sock_;
        if (listener == INVALID_SOCKET) {
            break;
        }
        if (!waitForSocket(listener, POLLIN, kAcceptPassMs)) {
            continue;
        }
        sockaddr_storage peer{};
        socklen_t length = sizeof(peer);
        const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            // Out of descriptors: the connections being served free some.
            if (errno == EMFILE || errno == ENFILE) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            continue;
        }
        std::string address;
        int port = 0;
        peerOf(peer, address, port);
        if (!m_connections->take(fd, address, [this, fd, address, port] { serveConnection(fd, address, port); })) {
            ::close(fd);
        }
    }
    m_connections->close();
}

bool PhoneServer::handshake(SSL* ssl, int fd) const
{
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(DaemonSettings::instance().serverHandshakeTimeoutMs());
    for (;;) {
        const int result = SSL_accept(ssl);
        if (result == 1) {
            return true;
        }
        const short events = sslWait(ssl, result);
        if (events == 0 || !waitForSocket(fd, events, millisecondsUntil(deadline))) {
            return false;
        }
    }
}

void PhoneServer::serveConnection(int fd, const std::string& address, int port)
{
    SSL* ssl = SSL_new(m_context);
    if (!ssl) {
        return;
    }
    SSL_set_fd(ssl, fd);
    if (!handshake(ssl, fd)) {
        SSL_free(ssl);
        return;
    }
    const int headTimeoutMs = DaemonSettings::instance().serverHeadTimeoutMs();
    TlsStream stream(ssl, fd, address, port, milliseconds(read_timeout_sec_, read_timeout_usec_),
                     milliseconds(write_timeout_sec_, write_timeout_usec_));
    bool replied = true;
    for (size_t left = keep_alive_max_count_; left > 0; --left) {
        // The first request is due at once; a later one may keep the connection waiting a little.
        const bool first = left == keep_alive_max_count_;
        if (!stream.waitForRequest(first ? headTimeoutMs : int(keep_alive_timeout_sec_ * 1000), headTimeoutMs)) {
            break;
        }
        closeAfterReply = false;
        bool peerCloses = false;
        replied =
            process_request(stream, left == 1, peerCloses, [ssl](httplib::Request& request) { request.ssl = ssl; });
        if (!replied || peerCloses || closeAfterReply) {
            break;
        }
    }
    if (replied) {
        SSL_shutdown(ssl);
        if (closeAfterReply) {
            lingerUntilPeerCloses(fd);
        }
    }
    SSL_free(ssl);
    ERR_clear_error();
}

void PhoneServer::closeListener()
{
    const socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock != INVALID_SOCKET) {
        shutdown(sock, SHUT_RDWR);
        close(sock);
    }
}

void PhoneServer::endConnections()
{
    m_connections->endAll();
}

void PhoneServer::postReading(const std::string& path, const HandlerWithContentReader& handler)
{
    m_bodyRoutes.insert(path);
    Post(path,
         [handler](const httplib::Request& request, httplib::Response& response, const httplib::ContentReader& reader) {
             bool bodyRead = false;
             const httplib::ContentReader tracked(
                 [&](httplib::ContentReceiver receiver) { return bodyRead = reader(std::move(receiver)); },
                 [&](httplib::MultipartContentHeader header, httplib::ContentReceiver receiver) {
                     return bodyRead = reader(std::move(header), std::move(receiver));
                 });
             handler(request, response, tracked);
             closeAfterReply = closeAfterReply || !bodyRead;
         });
}

bool PhoneServer::readBody(const httplib::Request& request, const httplib::ContentReader& reader, size_t limit,
                           std::string& body)
{
    const bool announcedTooLong =
        request.has_header("Content-Length") && request.get_header_value<uint64_t>("Content-Length") > limit;
    if (request.is_multipart_form_data() || announcedTooLong) {
        qCWarning(daemonLog).noquote() << "request body of" << logText(request.path) << "refused unread";
        closeAfterReply = true;
        return false;
    }
    bool withinLimit = true;
    const bool complete = reader([&](const char* data, size_t length) {
        withinLimit = body.size() + length <= limit;
        if (withinLimit) {
            body.append(data, length);
        }
        return withinLimit;
    });
    if (!withinLimit) {
        qInfo().noquote() << "request body of" << logText(request.path) << "passed" << limit << "bytes";
    }
    closeAfterReply = closeAfterReply || !complete || !withinLimit;
    return complete && withinLimit;
}
