// PhoneClient: base URL, CA file, time-outs, the certificate pin and the mapping of a request's result.
#include "phoneclient.h"

#include "httpstatus.h"
#include "liveclients.h"
#include "tlssessions.h"
#include "tlsstream.h"
#include "utils/crypto.h"
#include "utils/daemonsettings.h"
#include "utils/logtext.h"

#include <QDebug>
#include <QFile>
#include <QUrl>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::unique_ptr<TlsClient> makeClient(const QString& baseUrl)
{
    const QUrl url(baseUrl);
    if (url.scheme() != QLatin1String("https") || url.host().isEmpty() || url.port() <= 0) {
        qInfo().noquote() << "PhoneClient: not an https address:" << baseUrl;
    }
    return std::make_unique<TlsClient>(url.host().toStdString(), url.port());
}

// Builds the key under which sessions are kept. Host and port both belong to it, so two servers on
// one host do not share sessions.
std::string addressOf(const QString& baseUrl)
{
    const QUrl url(baseUrl);
    return url.host().toStdString() + ':' + std::to_string(url.port());
}

// An unset optional leaves the client's present value alone, which is what lets setTimeouts change
// one time-out without touching the others.
template <typename Setter> void setTimeout(const std::optional<std::chrono::milliseconds>& timeout, Setter set)
{
    if (timeout) {
        set(*timeout);
    }
}

using Clock = TlsStream::Clock;

// A TCP connection to the address and port of url, made before deadline; -1 without one.
int connectBefore(const QUrl& url, Clock::time_point deadline)
{
    // The numeric flags keep getaddrinfo from asking a name server, a wait that the deadline could
    // not bound. A host name instead of a numeric address therefore ends in -1.
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const QByteArray host = url.host().toLatin1();
    const QByteArray port = QByteArray::number(url.port());
    if (::getaddrinfo(host.constData(), port.constData(), &hints, &found) != 0) {
        return -1;
    }
    int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // On a non-blocking socket connect normally returns at once with EINPROGRESS; that counts as
    // started, and the wait below sees it through.
    const bool started = fd >= 0 && (::connect(fd, found->ai_addr, found->ai_addrlen) == 0 || errno == EINPROGRESS);
    ::freeaddrinfo(found);
    int error = 0;
    socklen_t length = sizeof(error);
    // A socket turns writable when its connection fails as well as when it succeeds, so SO_ERROR
    // has to be read after the wait to tell the two apart.
    if (!started || !TlsStream::waitForSocket(fd, POLLOUT, TlsStream::millisecondsUntil(deadline)) ||
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    // The caller owns the descriptor and must close it. It stays non-blocking, and the handshake
    // that follows has to wait on it by itself.
    return fd;
}

} // namespace

// The TLS context and the socket hook both hold this object's address, so the client can be
// neither copied nor moved. Joining the live clients comes last, because from then on another
// thread may call stop.
PhoneClient::PhoneClient(const QString& baseUrl, const ClientTimeouts& timeouts, const QByteArray& pin,
                         LiveClients* live)
    : m_client(makeClient(baseUrl)), m_pin(pin), m_address(addressOf(baseUrl)), m_live(live)
{
    SSL_CTX* context = m_client->context();
    if (context) {
        // The phone's certificate comes from no CA this desktop knows: the pin, when there is one, decides, and
        // without one the certificate is only recorded.
        SSL_CTX_load_verify_locations(
            context, QFile::encodeName(DaemonSettings::instance().caCertificateFile()).constData(), nullptr);
        // A CA file that fails to load leaves entries in this thread's OpenSSL error queue, where
        // a later TLS call could take them for its own failure.
        ERR_clear_error();
        // SSL_VERIFY_PEER is what gives checkPin its force: without it a client goes on with the
        // handshake even when verification fails. The callback replaces OpenSSL's own chain check
        // altogether.
        SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
        SSL_CTX_set_cert_verify_callback(context, &PhoneClient::checkPin, this);
        // Client caching must be on for OpenSSL to call keepSession. The internal store is off
        // because the context goes with this client, while TlsSessions carries the sessions over
        // to the next one.
        SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
        // clientOf finds its way back from an SSL to this object through this pointer, since the
        // info and new-session callbacks have no argument for it.
        SSL_CTX_set_app_data(context, this);
        SSL_CTX_set_info_callback(context, &PhoneClient::onHandshakeEvent);
        SSL_CTX_sess_set_new_cb(context, &PhoneClient::keepSession);
    }
    m_client->set_socket_options([this](socket_t sock) { watchSocket(sock); });
    // Headers and body leave in separate writes; a small body must not wait for the peer to acknowledge the headers.
    m_client->set_tcp_nodelay(true);
    setTimeouts(timeouts);
    if (m_live) {
        m_live->add(this);
    }
}

void PhoneClient::setTimeouts(const ClientTimeouts& timeouts)
{
    setTimeout(timeouts.connect, [this](auto value) { m_client->set_connection_timeout(value); });
    setTimeout(timeouts.read, [this](auto value) { m_client->set_read_timeout(value); });
    setTimeout(timeouts.write, [this](auto value) { m_client->set_write_timeout(value); });
}

// The client leaves the live list first, so that stopAll cannot reach it while its members are
// being destroyed.
PhoneClient::~PhoneClient()
{
    if (m_live) {
        m_live->remove(this);
    }
    releaseSocket();
}

// shutdown acts on the connection itself and not just on one descriptor, so using it on the
// duplicate also wakes a read or write that the library has pending on its own. m_stopped is never
// reset: a stopped client stays stopped.
void PhoneClient::stop()
{
    std::lock_guard<std::mutex> lock(m_socketMutex);
    m_stopped = true;
    if (m_socket >= 0) {
        ::shutdown(m_socket, SHUT_RDWR);
    }
}

bool PhoneClient::isStopped()
{
    std::lock_guard<std::mutex> lock(m_socketMutex);
    return m_stopped;
}

// Runs for each socket the library makes, so a reconnect first drops the duplicate of the previous
// one. The lock leaves no gap against stop: either stop finds the new duplicate in m_socket, or
// this method finds m_stopped set.
void PhoneClient::watchSocket(int socket)
{
    std::lock_guard<std::mutex> lock(m_socketMutex);
    if (m_socket >= 0) {
        ::close(m_socket);
        m_socket = -1;
    }
    if (m_stopped) {
        ::shutdown(socket, SHUT_RDWR);
        return;
    }
    // If the duplication fails, fcntl returns -1, which is also the value for having no socket.
    m_socket = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
}

void PhoneClient::releaseSocket()
{
    std::lock_guard<std::mutex> lock(m_socketMutex);
    if (m_socket >= 0) {
        ::close(m_socket);
        m_socket = -1;
    }
}

namespace {

httplib::Request request(const char* method, const std::string& path, const httplib::Headers& headers,
                         const std::string& contentType = std::string())
{
    httplib::Request made;
    made.method = method;
    made.path = path;
    made.headers = headers;
    if (!contentType.empty()) {
        made.headers.emplace("Content-Type", contentType);
    }
    return made;
}

// The answer standing for a reply that was cut off at a bound.
httplib::Result tooLargeReply()
{
    auto refused = std::make_unique<httplib::Response>();
    refused->status = PhoneClient::ReplyTooLarge;
    return httplib::Result(std::move(refused), httplib::Error::Success);
}

} // namespace

// Collects the body through a content receiver, because the library's own buffering would not stop
// at this client's limit. The lambda refers to locals, which is sound since sendBounded returns
// only when the transfer is over.
httplib::Result PhoneClient::send(httplib::Request& request, const std::function<void()>& onData)
{
    std::string body;
    bool tooLarge = false;
    request.content_receiver = [&](const char* data, size_t length, uint64_t, uint64_t) {
        // The limit itself is still allowed: with 16,777,000 bytes collected, a chunk of 216
        // reaches 16,777,216 and is kept, while one of 217 stops the transfer.
        if (body.size() + length > kMaxReplyBytes) {
            tooLarge = true;
            return false;
        }
        body.append(data, length);
        if (onData) {
            onData();
        }
        return true;
    };
    httplib::Result result = sendBounded(request);
    // Returning false from the receiver makes the library report a cancelled request. This test
    // comes before the result is looked at, so that the caller sees a reply that was too large and
    // not a missing one.
    if (tooLarge) {
        qInfo().noquote() << "PhoneClient: the reply to" << logText(request.path) << "passed" << kMaxReplyBytes
                          << "bytes and is dropped";
        return tooLargeReply();
    }
    // With a content receiver set the library leaves the response's body empty, so the collected
    // bytes are put in here. Any 502 goes back without its body, including one the peer sent
    // itself.
    if (result && result->status != ReplyTooLarge) {
        result->body = std::move(body);
    }
    return result;
}

httplib::Result PhoneClient::sendBounded(httplib::Request& request)
{
    // Checked before sending, so a client stopped between two requests opens no new connection.
    // The result has no response and thus becomes a no-reply outcome.
    if (isStopped()) {
        return httplib::Result(nullptr, httplib::Error::Canceled);
    }
    // A refusal belongs to the request whose handshake met it.
    m_pinRefused = false;
    httplib::Result result = m_client->send(request);
    // The library keeps a connection open between the requests of a run; one it closed is not ours to hold.
    if (!m_client->is_socket_open()) {
        releaseSocket();
    }
    if (m_client->replyPassedBounds()) {
        qInfo().noquote() << "PhoneClient: the reply to" << logText(request.path) << "passed the bounds of its head";
        return tooLargeReply();
    }
    return result;
}

httplib::Result PhoneClient::get(const std::string& path, const httplib::Headers& headers,
                                 const std::function<void()>& onData)
{
    httplib::Request get = request("GET", path, headers);
    return send(get, onData);
}

httplib::Result PhoneClient::post(const std::string& path, const httplib::Headers& headers, const std::string& body,
                                  const std::string& contentType)
{
    httplib::Request post = request("POST", path, headers, contentType);
    post.body = body;
    return send(post);
}

httplib::Result PhoneClient::post(const std::string& path, const httplib::Headers& headers, const httplib::Params& form)
{
    return post(path, headers, httplib::detail::params_to_query_str(form), "application/x-www-form-urlencoded");
}

httplib::Result PhoneClient::post(const std::string& path, const httplib::Headers& headers, size_t length,
                                  httplib::ContentProvider provider, const std::string& contentType)
{
    httplib::Request post = request("POST", path, headers, contentType);
    post.content_length_ = length;
    post.content_provider_ = std::move(provider);
    return send(post);
}

// Goes straight to sendBounded, so kMaxReplyBytes does not apply and the receiver has to deal with
// a body of any length. A receiver that returns false ends the transfer, which then counts as no
// reply.
httplib::Result PhoneClient::getStreamed(const std::string& path, const httplib::Headers& headers,
                                         httplib::ResponseHandler onReply, httplib::ContentReceiver receiver)
{
    httplib::Request get = request("GET", path, headers);
    get.response_handler = std::move(onReply);
    get.content_receiver = [receiver = std::move(receiver)](const char* data, size_t length, uint64_t, uint64_t) {
        return receiver(data, length);
    };
    return sendBounded(get);
}

PhoneClient* PhoneClient::clientOf(const SSL* ssl)
{
    return static_cast<PhoneClient*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
}

// A missing certificate fails even when no pin is set; with an empty pin any certificate that is
// present passes.
bool PhoneClient::carriesPin(X509* certificate) const
{
    return certificate && (m_pin.isEmpty() || constantTimeEquals(certificateSha256(certificate), m_pin));
}

// The presented pin is recorded before the verdict, so presentedPin also tells which certificate
// was refused. Returning 0 aborts the handshake, and m_pinRefused lets outcome name the reason.
int PhoneClient::checkPin(X509_STORE_CTX* store, void* client)
{
    auto* self = static_cast<PhoneClient*>(client);
    X509* certificate = X509_STORE_CTX_get0_cert(store);
    self->m_presentedPin = certificateSha256(certificate);
    self->m_pinRefused = !self->carriesPin(certificate);
    return self->m_pinRefused ? 0 : 1;
}

// The HTTP library gives no hook between making a connection's TLS object and its handshake: the start of the
// handshake, before the first message is made, is where a kept session is offered. A resumed session skips checkPin;
// its certificate, checked when it was offered, is the one presented.
void PhoneClient::onHandshakeEvent(const SSL* ssl, int where, int)
{
    PhoneClient* self = clientOf(ssl);
    // SSL_in_before limits this to the moment before the first message; a session set later would
    // no longer reach the peer in it.
    if ((where & SSL_CB_HANDSHAKE_START) != 0 && SSL_in_before(ssl)) {
        SSL_SESSION* kept = TlsSessions::instance().take(self->m_address, self->m_pin);
        if (kept && self->carriesPin(SSL_SESSION_get0_peer(kept))) {
            SSL_set_session(const_cast<SSL*>(ssl), kept);
        }
        // SSL_set_session takes a reference of its own, so this releases only the one from take.
        // It also covers a session that was not offered, and a null one.
        SSL_SESSION_free(kept);
    } else if ((where & SSL_CB_HANDSHAKE_DONE) != 0 && SSL_session_reused(ssl) == 1) {
        self->m_presentedPin = certificateSha256(SSL_get0_peer_certificate(ssl));
        self->m_pinRefused = false;
    }
}

// A session whose certificate carries the pin is kept for the next connection to the peer.
int PhoneClient::keepSession(SSL* ssl, SSL_SESSION* session)
{
    const PhoneClient* self = clientOf(ssl);
    if (!self->carriesPin(SSL_SESSION_get0_peer(session))) {
        return 0;
    }
    TlsSessions::instance().keep(self->m_address, self->m_pin, session);
    return 1;
}

RequestOutcome PhoneClient::outcome(const httplib::Result& result) const
{
    if (!result) {
        // A refused pin overrides whatever error the library reported, so it comes out as 3010,
        // that is 3000 + 10 for SSLServerVerification.
        const int error = m_pinRefused ? int(httplib::Error::SSLServerVerification) : int(result.error());
        const RequestOutcome failed{httpErrorCode(error), httpErrorName(error)};
        qInfo().noquote() << "httplib error: " + QString::number(failed.code) << failed.info;
        return failed;
    }
    if (result->status != HttpStatus::Ok) {
        return {result->status, httpReasonPhrase(result->status)};
    }
    return {};
}

QByteArray PhoneClient::handshakePin(const QString& baseUrl, std::chrono::milliseconds timeout)
{
    // One deadline covers connecting and handshake together: with a timeout of 5000 ms, a
    // connection that took 1200 ms leaves 3800 ms for the handshake.
    const Clock::time_point deadline = Clock::now() + timeout;
    const int fd = connectBefore(QUrl(baseUrl), deadline);
    if (fd < 0) {
        return QByteArray();
    }
    // A fresh context verifies nothing as a client by default, so the handshake completes with any
    // certificate and its pin can be read.
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL* ssl = context ? SSL_new(context) : nullptr;
    QByteArray pin;
    if (ssl && SSL_set_fd(ssl, fd) == 1 && TlsStream::handshake(ssl, fd, deadline, &SSL_connect)) {
        pin = certificateSha256(SSL_get0_peer_certificate(ssl));
        SSL_shutdown(ssl);
    }
    // Both free functions accept null, so every failure above can share this clean-up. SSL_set_fd
    // does not hand over the descriptor, which is why it is closed separately.
    SSL_free(ssl);
    SSL_CTX_free(context);
    ERR_clear_error();
    ::close(fd);
    return pin;
}
