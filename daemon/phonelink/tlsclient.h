// TlsClient: the HTTP library's client over TLS connections of the daemon's own, whose replies are read within
// bounds.
#pragma once

#include "messagebounds.h"

#include <httplib.h>

#include <openssl/types.h>

#include <string>

// The library's own TLS client reads a reply's head and a chunked body's framing lines without any bound: this one
// gives the library a TlsStream instead. The peer's certificate is left to the context's callbacks.
class TlsClient : public httplib::ClientImpl
{
public:
    TlsClient(const std::string& host, int port);
    ~TlsClient() override;
    TlsClient(const TlsClient&) = delete;
    TlsClient& operator=(const TlsClient&) = delete;

    bool is_valid() const override { return m_context != nullptr; }
    // The TLS context of every connection of the client.
    SSL_CTX* context() const { return m_context; }
    // The last reply passed a bound of its head or of a framing line and was cut off.
    bool replyPassedBounds() const { return m_replyPassedBounds; }

protected:
    bool create_and_connect_socket(Socket& socket, httplib::Error& error) override;
    void shutdown_ssl(Socket& socket, bool shutdownGracefully) override;

private:
    bool process_socket(const Socket& socket, std::function<bool(httplib::Stream&)> callback) override;
    // The TLS handshake on the connected socket, within the connection time-out.
    bool handshake(SSL* ssl, int fd) const;

    SSL_CTX* const m_context;
    const MessageLimits m_limits;
    bool m_replyPassedBounds = false;
};
