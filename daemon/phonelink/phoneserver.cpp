// PhoneServer: whole requests served on handler threads with their deadlines and bounds, the routes checked before
// any body byte, the bounded bodies, the bare 500 of a failing route and the listener's close.
#include "phoneserver.h"

#include "httpstatus.h"
#include "tlsstream.h"
#include "utils/daemonsettings.h"
#include "utils/logtext.h"
#include "utils/throttledlog.h"

#include <QDebug>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <chrono>
#include <malloc.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// A request of at least this many bytes gives back to the system what its handling freed.
constexpr uint64_t kTrimAfterBytes = 256 * 1024;

// Set by a route of this thread's connection whose body was left unread: the connection ends after the reply.
thread_local bool closeAfterReply = false;

// The stream of this thread's connection and what frees its place among the unverified ones.
struct ServedConnection
{
    TlsStream& stream;
    const ServerConnections::Vouch& vouch;
    HeldConnection& connection;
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
        static ThrottledLog failures(QStringLiteral("connections ended by a failure"));
        failures.warning([&address, &error] {
            return QStringLiteral("connection of %1 ended: %2").arg(logText(address), exceptionText(error));
        });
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
    static ThrottledLog failed(QStringLiteral("failed routes"));
    failed.warning([&request, &error] {
        return QStringLiteral("route failed: %1 %2").arg(logText(request.path), exceptionText(error));
    });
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
    limits.unverifiedThreads = settings.unverifiedHandlerThreads();
    limits.threads = settings.serverConnectionsPerAddress() + int(std::max(8u, std::thread::hardware_concurrency())) +
                     limits.unverifiedThreads;
    limits.unverifiedPerAddress = settings.unverifiedThreadsPerAddress();
    limits.unverifiedForLoneConnections = settings.unverifiedThreadsForLoneConnections();
    limits.waiting = settings.waitingConnections();
    return limits;
}

} // namespace

PhoneServer::PhoneServer(const QString& certificateFile, const QString& keyFile)
    : m_context(serverContext(certificateFile, keyFile)),
      m_intake(std::make_unique<RequestIntake>(
          m_context, [this](const std::shared_ptr<HeldConnection>& connection) { return takeRequest(connection); },
          [this](const std::string& method, const std::string& path) {
              const auto found = m_bodyBytesBeforeTicket.find(path);
              return method == "POST" && found != m_bodyBytesBeforeTicket.end() ? found->second : 0;
          })),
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

void PhoneServer::setPhoneMark(std::function<std::string()> mark)
{
    m_intake->setPhoneMark(std::move(mark));
}

void PhoneServer::setTicketCheck(std::string header, std::function<bool(const std::string&)> showsTicket)
{
    m_intake->setTicketCheck(std::move(header), std::move(showsTicket));
}

RequestIntake::Limits PhoneServer::intakeLimits() const
{
    const DaemonSettings& settings = DaemonSettings::instance();
    RequestIntake::Limits limits;
    limits.handshakeMs = settings.serverHandshakeTimeoutMs();
    limits.headMs = settings.serverHeadTimeoutMs();
    limits.keepAliveMs = int(keep_alive_timeout_sec_ * 1000);
    limits.unverifiedMs = settings.unverifiedConnectionMs();
    limits.headBytes = MessageLimits::fromSettings().headBytes;
    limits.perAddress = settings.serverConnectionsPerAddress();
    limits.linedPerAddress = settings.linedPerAddress();
    limits.lined = settings.linedConnections();
    limits.handshakesPerAddress = settings.handshakesPerAddress();
    limits.handshakesPerSecond = settings.handshakesPerSecond();
    limits.markedResumptionsPerAddress = settings.markedResumptionsPerAddress();
    limits.loops = std::max(1, settings.intakeLoops());
    limits.readAheadBytes = size_t(settings.readAheadBytes());
    return limits;
}

void PhoneServer::serve()
{
    m_connections->open();
    m_intake->run(svr_sock_, intakeLimits());
    m_connections->close();
}

bool PhoneServer::takeRequest(const std::shared_ptr<HeldConnection>& connection)
{
    connection->closesDescriptor = false;
    bool taken = false;
    // Out of memory, the connection is turned away and the loop goes on.
    try {
        taken = m_connections->take(
            connection->fd, connection->address, connection->verified,
            [this, connection](const ServerConnections::Vouch& vouch) { return serveRequest(connection, vouch); });
    } catch (...) {
        noteFailure(connection->address, std::current_exception());
    }
    // Taken, the connection may already be served and handed back: it is no longer this thread's to change.
    return taken;
}

bool PhoneServer::serveRequest(const std::shared_ptr<HeldConnection>& connection, const ServerConnections::Vouch& vouch)
{
    bool goesOn = false;
    // Whatever fails while a request is served (memory, a library error) ends that connection alone.
    try {
        goesOn = serveRequests(connection, vouch);
    } catch (...) {
        noteFailure(connection->address, std::current_exception());
    }
    servedConnection = nullptr;
    ERR_clear_error();
    return goesOn;
}

bool PhoneServer::serveRequests(const std::shared_ptr<HeldConnection>& connection,
                                const ServerConnections::Vouch& vouch)
{
    const DaemonSettings& settings = DaemonSettings::instance();
    TlsStream stream(connection->ssl, connection->fd, MessageLimits::fromSettings(),
                     {milliseconds(read_timeout_sec_, read_timeout_usec_),
                      milliseconds(write_timeout_sec_, write_timeout_usec_), settings.serverHeadTimeoutMs()},
                     connection->address, connection->port);
    // The time the connection waited for this thread counts not against it.
    connection->resumeWaiting();
    stream.setReadAhead(std::move(connection->readAhead));
    if (!connection->verified) {
        stream.setDeadline(connection->unverifiedDeadline(settings.unverifiedConnectionMs()));
        stream.setPace(&*connection->pace);
    }
    ServedConnection served{stream, vouch, *connection};
    servedConnection = &served;
    SSL* const ssl = connection->ssl;
    bool replied = false;
    bool next = false;
    for (;;) {
        const uint64_t receivedBefore = TlsStream::received(ssl) - stream.readAheadLeft();
        stream.startHead();
        closeAfterReply = false;
        bool peerCloses = false;
        const bool last = ++connection->served >= keep_alive_max_count_;
        ++m_requestsServed;
        replied = process_request(stream, last, peerCloses, [ssl](httplib::Request& request) { request.ssl = ssl; });
        // The C library keeps what a large body and its decoding freed in this thread's arena, for good. A trim
        // locks every arena in turn: the last request of a burst trims, when no other handler thread allocates.
        if (--m_requestsServed == 0 && TlsStream::received(ssl) - receivedBefore >= kTrimAfterBytes) {
            malloc_trim(0);
        }
        next = replied && !peerCloses && !closeAfterReply && !last;
        // A connection that showed a valid ticket keeps its thread between its requests, as the phone's and a
        // peer's transfers follow one another on it; it ends when it stays idle.
        if (!next || !connection->verified) {
            break;
        }
        if (!stream.waitForMessage(int(keep_alive_timeout_sec_ * 1000))) {
            next = false;
            break;
        }
    }
    servedConnection = nullptr;
    if (next) {
        connection->readAhead = stream.takeReadAhead();
    } else if (replied) {
        SSL_shutdown(ssl);
    }
    // Closing a socket with unread bytes resets the connection, which can destroy the reply before the peer read
    // it: the intake drops what the peer still sends, unless the peer is behind pace and so reads no reply.
    const bool lingers = !next && replied && closeAfterReply && !stream.behindPace();
    if (!next && !lingers) {
        return false;
    }
    connection->closesDescriptor = true;
    if (!m_intake->handBack(connection, lingers)) {
        // Not taken: the server's connections close the descriptor, once.
        connection->closesDescriptor = false;
        return false;
    }
    return true;
}

void PhoneServer::vouchForRequest()
{
    if (servedConnection) {
        servedConnection->stream.setDeadline(std::nullopt);
        servedConnection->stream.setPace(nullptr);
        servedConnection->connection.verified = true;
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
    m_intake->endAll();
    m_connections->endAll();
}

void PhoneServer::get(const std::string& path, const Handler& handler)
{
    m_routes.insert({"GET", path});
    Get(path, handler);
}

void PhoneServer::postReading(const std::string& path, const HandlerWithContentReader& handler,
                              size_t bodyBytesBeforeTicket)
{
    m_routes.insert({"POST", path});
    m_bodyBytesBeforeTicket[path] = bodyBytesBeforeTicket;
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
        static ThrottledLog refusedUnread(QStringLiteral("request bodies refused unread"));
        refusedUnread.warning(
            [&request] { return QStringLiteral("request body of %1 refused unread").arg(logText(request.path)); });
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
        static ThrottledLog pastLimit(QStringLiteral("request bodies past their limit"));
        pastLimit.info([&request, limit] {
            return QStringLiteral("request body of %1 passed %2 bytes").arg(logText(request.path)).arg(limit);
        });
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
