// TlsClient: the TLS handshake within the connection time-out and the bounded stream of each request.
#include "tlsclient.h"

#include "tlsstream.h"

#include <QHostAddress>
#include <QString>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <fcntl.h>

namespace {

// Null when OpenSSL cannot create the context. is_valid then reports false and
// create_and_connect_socket gives up before it connects.
SSL_CTX* clientContext()
{
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context) {
        SSL_CTX_set_options(context, SSL_OP_ALL | SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
        SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    }
    return context;
}

int milliseconds(time_t seconds, time_t microseconds)
{
    // Whole milliseconds, the rest cut off: 2 s and 500000 µs give 2500, while 0 s and 999 µs give
    // 0.
    return int(seconds * 1000 + microseconds / 1000);
}

} // namespace

TlsClient::TlsClient(const std::string& host, int port)
    : httplib::ClientImpl(host, port), m_context(clientContext()), m_limits(MessageLimits::fromSettings())
{
}

TlsClient::~TlsClient()
{
    {
        // Closed here and not left to the base destructor, where a virtual call would no longer
        // reach this class's shutdown_ssl. The lock covers socket_.
        std::lock_guard<std::mutex> lock(socket_mutex_);
        shutdown_ssl(socket_, true);
    }
    SSL_CTX_free(m_context);
}

bool TlsClient::create_and_connect_socket(Socket& socket, httplib::Error& error)
{
    if (!is_valid() || !httplib::ClientImpl::create_and_connect_socket(socket, error)) {
        return false;
    }
    SSL* ssl = SSL_new(m_context);
    // A name, not an address, tells the peer which certificate to present.
    if (ssl && QHostAddress(QString::fromStdString(host_)).isNull()) {
        SSL_set_tlsext_host_name(ssl, host_.c_str());
    }
    if (!ssl || SSL_set_fd(ssl, socket.sock) != 1 || !handshake(ssl, socket.sock)) {
        // socket.ssl is not set yet, so the SSL object is freed here by hand; SSL_free accepts
        // null. The error queue is cleared because old entries would mislead a later SSL_get_error
        // on this thread.
        SSL_free(ssl);
        ERR_clear_error();
        shutdown_socket(socket);
        close_socket(socket);
        error = httplib::Error::SSLConnection;
        return false;
    }
    // From here on the socket owns the object, and shutdown_ssl frees it.
    socket.ssl = ssl;
    return true;
}

bool TlsClient::handshake(SSL* ssl, int fd) const
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // One deadline for the whole handshake, however many round trips it takes. The descriptor
    // stays non-blocking afterwards, as TlsStream's poll loops need.
    const std::chrono::milliseconds timeout(milliseconds(connection_timeout_sec_, connection_timeout_usec_));
    return TlsStream::handshake(ssl, fd, TlsStream::Clock::now() + timeout, &SSL_connect);
}

void TlsClient::shutdown_ssl(Socket& socket, bool shutdownGracefully)
{
    if (!socket.ssl) {
        return;
    }
    if (shutdownGracefully) {
        // Called once, without waiting for the peer's own closing message.
        SSL_shutdown(socket.ssl);
    }
    SSL_free(socket.ssl);
    // Makes a second call for the same socket return at the top instead of freeing twice.
    socket.ssl = nullptr;
    ERR_clear_error();
}

bool TlsClient::process_socket(const Socket& socket, std::function<bool(httplib::Stream&)> callback)
{
    const int readMs = milliseconds(read_timeout_sec_, read_timeout_usec_);
    // The read time-out serves twice: for each wait for data and as the time for a whole reply
    // head.
    TlsStream stream(socket.ssl, socket.sock, m_limits,
                     {readMs, milliseconds(write_timeout_sec_, write_timeout_usec_), readMs}, host_, port_);
    stream.startHead();
    const bool processed = callback(stream);
    // Copied out because the stream ends with this call.
    m_replyPassedBounds = stream.passedBounds();
    return processed;
}
