// PhoneServer: the accept loop, TLS connections with their deadlines and bounds, the routes checked before any body
// byte, the bounded bodies, the bare 500 of a failing route and the listener's close.
#include "phoneserver.h"

#include "httpstatus.h"
#include "tlsstream.h"
#include "utils/daemonsettings.h"
#include "utils/logtext.h"

#include <QDebug>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// How often the accept loop looks whether the listener was closed while no connection arrives.
constexpr int kAcceptPassMs = 500;
// How long and how much a connection ended with its body unread goes on reading what the peer still sends.
constexpr int kLingerMs = 2000;
constexpr size_t kLingerBytes = 4 * 1024 * 1024;

// Set by a route of this thread's connection whose body was left unread: the connection ends after the reply.
thread_local bool closeAfterReply = false;

// The stream of this thread's connection and what frees its place among the unverified ones.
struct ServedConnection
{
    TlsStream& stream;
    const ServerConnections::Vouch& vouch;
};
thread_local ServedConnection* servedConnection = nullptr;

// SO_REUSEADDR alone: the library's SO_REUSEPORT would let a second server bind a port that is taken.
void reuseAddressOnly(socket_t sock)
{
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

// Logs a failure that ended a connection; a log that fails too (out of memory) is given up.
void noteFailure(const std::string& address, const std::exception_ptr& error) noexcept
{
    try {
        qCWarning(daemonLog).noquote() << "connection of" << logText(address) << "ended:" << exceptionText(error);
    } catch (...) {
    }
}

// What a handler wrote before it raised is dropped: the reply is a bare 500.
void answerFailure(const httplib::Request& request, httplib::Response& response, std::exception_ptr error)
{
    response.headers.clear();
    response.body.clear();
    response.content_length_ = 0;
    response.content_provider_ = nullptr;
    response.status = HttpStatus::ServerError;
    qCWarning(daemonLog).noquote() << "route failed:" << logText(request.path) << exceptionText(error);
}

// Methods whose body the library reads whole when no route reads it itself.
bool carriesBody(const std::string& method)
{
    return method != "GET" && method != "HEAD" && method != "OPTIONS";
}

bool announcesBody(const httplib::Request& request)
{
    return request.has_header("Transfer-Encoding") || request.get_header_value<uint64_t>("Content-Length") > 0;
}

// Closing a socket with unread bytes resets the connection, which can destroy the reply before the peer read it:
// the bytes the peer still sends are read and dropped until it closes, a little of them at most, and at the pace
// when it keeps one.
void lingerUntilPeerCloses(int fd, ArrivalPace* pace)
{
    ::shutdown(fd, SHUT_WR);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kLingerMs);
    char dropped[16 * 1024];
    size_t left = kLingerBytes;
    if (pace) {
        pace->start(0);
    }
    const auto wait = [&] {
        return TlsStream::millisecondsUntil(pace ? std::min(deadline, pace->deadline(kLingerBytes - left)) : deadline);
    };
    while (left > 0 && TlsStream::waitForSocket(fd, POLLIN, wait())) {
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

ServerConnections::Limits connectionLimits()
{
    const DaemonSettings& settings = DaemonSettings::instance();
    ServerConnections::Limits limits;
    limits.perAddress = settings.serverConnectionsPerAddress();
    limits.threads = limits.perAddress + int(std::max(8u, std::thread::hardware_concurrency()));
    limits.unverifiedThreads = settings.unverifiedHandlerThreads();
    limits.unverifiedPerAddress = settings.unverifiedThreadsPerAddress();
    limits.unverifiedForLoneConnections = settings.unverifiedThreadsForLoneConnections();
    limits.waiting = settings.waitingConnections();
    return limits;
}

} // namespace

PhoneServer::PhoneServer(const QString& certificateFile, const QString& keyFile)
    : m_context(serverContext(certificateFile, keyFile)),
      m_connections(std::make_unique<ServerConnections>(connectionLimits()))
{
    const DaemonSettings& settings = DaemonSettings::instance();
    set_socket_options(&reuseAddressOnly);
    // Accepted connections inherit it: a reply's small body does not wait for the acknowledgement of its headers.
    set_tcp_nodelay(true);
    set_read_timeout(std::chrono::milliseconds(settings.serverReadTimeoutMs()));
    set_write_timeout(std::chrono::milliseconds(settings.serverWriteTimeoutMs()));
    set_exception_handler(&answerFailure);
    // A request that no route takes is answered before any byte of its body is read.
    set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        const bool routed = m_routes.count({request.method == "HEAD" ? "GET" : request.method, request.path}) != 0;
        if (routed && carriesBody(request.method)) {
            return HandlerResponse::Unhandled;
        }
        // The library leaves a body it does not read: its bytes must not pass for the next request.
        closeAfterReply = announcesBody(request) || carriesBody(request.method);
        if (routed) {
            return HandlerResponse::Unhandled;
        }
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

bool PhoneServer::bindTo(const std::string& host, int port)
{
    if (!bind_to_port(host, port)) {
        return false;
    }
    // The library listens with a backlog of 5, which a burst of connections fills before the accept loop runs:
    // the connections past it wait a second for their SYN to be sent again.
    ::listen(svr_sock_, SOMAXCONN);
    return true;
}

void PhoneServer::serve()
{
    m_connections->open();
    for (;;) {
        const socket_t listener = svr_sock_;
        if (listener == INVALID_SOCKET) {
            break;
        }
        if (!TlsStream::waitForSocket(listener, POLLIN, kAcceptPassMs)) {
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
        TlsStream::addressOf(peer, address, port);
        const bool fromPhone = m_isPhone && m_isPhone(address);
        const Clock::time_point accepted = Clock::now();
        // The phone's deadlines start when it is served; another host's when it was accepted, so that its
        // connections also expire while they wait.
        const auto serve = [this, fd, address, port, fromPhone, accepted](const ServerConnections::Vouch& vouch) {
            serveConnection(fd, {address, port, fromPhone ? Clock::now() : accepted, !fromPhone}, vouch);
        };
        bool taken = false;
        // Out of memory, the connection is turned away and the loop goes on.
        try {
            taken = m_connections->take(fd, address, fromPhone, serve);
        } catch (...) {
            noteFailure(address, std::current_exception());
        }
        if (!taken) {
            ::close(fd);
        }
    }
    m_connections->close();
}

void PhoneServer::serveConnection(int fd, const Peer& peer, const ServerConnections::Vouch& vouch)
{
    SSL* ssl = SSL_new(m_context);
    if (!ssl) {
        return;
    }
    // Whatever fails while a connection is served (memory, a library error) ends that connection alone.
    try {
        serveRequests(ssl, fd, peer, vouch);
    } catch (...) {
        noteFailure(peer.address, std::current_exception());
    }
    servedConnection = nullptr;
    SSL_free(ssl);
    ERR_clear_error();
}

void PhoneServer::serveRequests(SSL* ssl, int fd, const Peer& peer, const ServerConnections::Vouch& vouch)
{
    const DaemonSettings& settings = DaemonSettings::instance();
    SSL_set_fd(ssl, fd);
    std::optional<ArrivalPace> pace;
    if (peer.paced) {
        pace.emplace(ArrivalPace::fromSettings());
    }
    ArrivalPace* const paceKept = pace ? &*pace : nullptr;
    if (!TlsStream::handshake(ssl, fd, peer.start + std::chrono::milliseconds(settings.serverHandshakeTimeoutMs()),
                              &SSL_accept, paceKept)) {
        if (paceKept && paceKept->passed(TlsStream::received(ssl))) {
            qInfo().noquote() << "handshake of" << logText(peer.address) << "behind pace";
        }
        return;
    }
    const int headTimeoutMs = settings.serverHeadTimeoutMs();
    TlsStream stream(ssl, fd, MessageLimits::fromSettings(),
                     {milliseconds(read_timeout_sec_, read_timeout_usec_),
                      milliseconds(write_timeout_sec_, write_timeout_usec_), headTimeoutMs},
                     peer.address, peer.port);
    stream.setDeadline(peer.start + std::chrono::milliseconds(settings.unverifiedConnectionMs()));
    stream.setPace(paceKept);
    ServedConnection served{stream, vouch};
    servedConnection = &served;
    bool replied = true;
    for (size_t left = keep_alive_max_count_; left > 0; --left) {
        // The first request is due at once; a later one may keep the connection waiting a little.
        const bool first = left == keep_alive_max_count_;
        if (!stream.waitForMessage(first ? headTimeoutMs : int(keep_alive_timeout_sec_ * 1000))) {
            break;
        }
        stream.startHead();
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
        // A peer behind pace is no peer that reads the reply.
        if (closeAfterReply && !stream.behindPace()) {
            lingerUntilPeerCloses(fd, stream.pace());
        }
    }
}

void PhoneServer::vouchForRequest()
{
    if (servedConnection) {
        servedConnection->stream.setDeadline(std::nullopt);
        servedConnection->stream.setPace(nullptr);
        servedConnection->vouch();
    }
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

void PhoneServer::get(const std::string& path, const Handler& handler)
{
    m_routes.insert({"GET", path});
    Get(path, handler);
}

void PhoneServer::postReading(const std::string& path, const HandlerWithContentReader& handler)
{
    m_routes.insert({"POST", path});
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

namespace {

template <typename Body>
bool readBodyInto(const httplib::Request& request, const httplib::ContentReader& reader, size_t limit, Body& body)
{
    const bool announcedTooLong =
        request.has_header("Content-Length") && request.get_header_value<uint64_t>("Content-Length") > limit;
    if (request.is_multipart_form_data() || announcedTooLong) {
        qCWarning(daemonLog).noquote() << "request body of" << logText(request.path) << "refused unread";
        closeAfterReply = true;
        return false;
    }
    if (request.has_header("Content-Length")) {
        body.reserve(request.get_header_value<uint64_t>("Content-Length"));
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

} // namespace

bool PhoneServer::readBody(const httplib::Request& request, const httplib::ContentReader& reader, size_t limit,
                           std::string& body)
{
    return readBodyInto(request, reader, limit, body);
}

bool PhoneServer::readBody(const httplib::Request& request, const httplib::ContentReader& reader, size_t limit,
                           MappedString& body)
{
    return readBodyInto(request, reader, limit, body);
}
