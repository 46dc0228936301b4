// PhoneClient: one HTTPS client for one request to the phone or a peer computer, and the outcome of the request.
#pragma once

#include "tlsclient.h"

#include <QByteArray>
#include <QString>

#include <httplib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class LiveClients;

// Time-outs of one request; one left unset keeps the HTTP library's (300 s to connect, 5 s to read, 5 s to write).
struct ClientTimeouts
{
    std::optional<std::chrono::milliseconds> connect;
    std::optional<std::chrono::milliseconds> read;
    std::optional<std::chrono::milliseconds> write;
};

// How a request ended: 0 and no text on status 200, the status and its reason phrase on another status, 3000 + the
// HTTP library's error number and the error's name when no reply came.
struct RequestOutcome
{
    int code = 0;
    QString info;

    // The peer answered with a status other than 200.
    bool isRefusal() const { return code > 0 && code < 3000; }
    // No response came: connection, TLS or time-out failure, or a receiver that stopped the transfer.
    bool isNoReply() const { return code >= 3000; }
};

class PhoneClient
{
public:
    // baseUrl is "https://<address>:<port>". The peer's certificate is not checked against a CA; with a pin (the
    // SHA-256 of the peer's certificate, certificateSha256) any other certificate fails the request as 3010. A
    // connection offers a session kept from an earlier one to the same address (TlsSessions) when the session's
    // certificate carries the pin: a peer that resumes it proves that it holds the session's secret and skips its
    // certificate and signature. A client with live clients belongs to them for its lifetime: their stopAll stops it.
    PhoneClient(const QString& baseUrl, const ClientTimeouts& timeouts, const QByteArray& pin = QByteArray(),
                LiveClients* live = nullptr);
    PhoneClient(const PhoneClient&) = delete;
    PhoneClient& operator=(const PhoneClient&) = delete;
    ~PhoneClient();

    TlsClient& http() { return *m_client; }
    // The time-outs of the requests that follow; one left unset keeps the current.
    void setTimeouts(const ClientTimeouts& timeouts);
    // Ends the request in flight at once, from any thread, and fails every later one without sending it.
    void stop();

    // Requests whose reply body is kept in memory, at most kMaxReplyBytes of it. A longer reply is cut off and comes
    // back as ReplyTooLarge without a body: the peer answered, with nothing any task takes for success. So does a
    // reply of any request whose head or framing passed the bounds of MessageBounds.
    static constexpr size_t kMaxReplyBytes = 16 * 1024 * 1024;
    static constexpr int ReplyTooLarge = 502;
    // onData is called after each chunk of the reply body.
    httplib::Result get(const std::string& path, const httplib::Headers& headers,
                        const std::function<void()>& onData = {});
    httplib::Result post(const std::string& path, const httplib::Headers& headers, const std::string& body,
                         const std::string& contentType);
    // An application/x-www-form-urlencoded body.
    httplib::Result post(const std::string& path, const httplib::Headers& headers, const httplib::Params& form);
    // A body of length bytes that provider writes as the request goes out.
    httplib::Result post(const std::string& path, const httplib::Headers& headers, size_t length,
                         httplib::ContentProvider provider, const std::string& contentType);
    // A GET whose reply body goes to receiver as it comes, once onReply has seen the reply's head.
    httplib::Result getStreamed(const std::string& path, const httplib::Headers& headers,
                                httplib::ResponseHandler onReply, httplib::ContentReceiver receiver);
    // The pin of the certificate the peer presented in the last handshake; empty before one.
    QByteArray presentedPin() const { return m_presentedPin; }
    // The pin of the certificate that the peer at baseUrl presents in a TLS handshake, without any request; empty
    // when no handshake completed within timeout.
    static QByteArray handshakePin(const QString& baseUrl, std::chrono::milliseconds timeout);
    // The outcome of a request made with http(); a request without reply is logged after "httplib error: ".
    RequestOutcome outcome(const httplib::Result& result) const;

private:
    // A request whose reply body is kept in memory.
    httplib::Result send(httplib::Request& request, const std::function<void()>& onData = {});
    // Sends the request as it is; a reply cut off at a bound of its head or framing comes back as ReplyTooLarge.
    httplib::Result sendBounded(httplib::Request& request);
    static int checkPin(X509_STORE_CTX* store, void* client);
    static void onHandshakeEvent(const SSL* ssl, int where, int);
    static int keepSession(SSL* ssl, SSL_SESSION* session);
    static PhoneClient* clientOf(const SSL* ssl);
    // The certificate is there and, when a pin is set, has it.
    bool carriesPin(X509* certificate) const;
    // Keeps a descriptor of the socket the library just made, so that stop can shut it down, or shuts it down
    // when the client was stopped.
    void watchSocket(int socket);
    void releaseSocket();
    bool isStopped();

    std::unique_ptr<TlsClient> m_client;
    const QByteArray m_pin;
    // "host:port" of baseUrl, under which TlsSessions keeps the peer's sessions.
    const std::string m_address;
    // Set during the handshake, on the thread that makes the request.
    bool m_pinRefused = false;
    QByteArray m_presentedPin;
    LiveClients* const m_live;
    std::mutex m_socketMutex; // covers m_socket and m_stopped
    // A duplicate of the library's socket: the library may close its own at any time, and a closed number could
    // name another socket by the time stop shuts it down. -1 without a socket.
    int m_socket = -1;
    bool m_stopped = false;
};
