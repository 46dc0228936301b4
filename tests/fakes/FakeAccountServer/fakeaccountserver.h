// FakeAccountServer: the account server's HTTPS side on 127.0.0.1, on a thread of its own.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace httplib {
class SSLServer;
}

// One answer of the server.
struct AccountServerReply
{
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    // Wait before answering; a stop cuts it short.
    int delayMs = 0;

    // 200 with {"data": {"AccessToken": token}}.
    static AccountServerReply token(const QString& token);
};

// How the route "/user-account/V2/signingRequest" answers a POST of {"key": <CSR PEM>, "token": ...}.
enum class SigningMode
{
    // 200 with a certificate for the request's key, signed by the test CA (SHA-256, valid one day)
    Sign,
    // The same, signed by a second CA that nobody trusts
    SignOtherCa,
    // 404 with an empty body
    NotFound,
    // 200 with an empty body
    EmptyOk,
};

// One request as the server received it.
struct AccountServerRequest
{
    QByteArray method;
    // Path and query exactly as sent.
    QByteArray target;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // First value of a header, the name compared without case; empty when absent.
    QByteArray header(const QByteArray& name) const;
};

// Serves every GET, and POSTs to the signing route, with a certificate for 127.0.0.1 signed by the test CA
// (caFile()); records each request and answers a GET as set, a signing request by its mode.
class FakeAccountServer
{
public:
    FakeAccountServer();
    ~FakeAccountServer();
    FakeAccountServer(const FakeAccountServer&) = delete;
    FakeAccountServer& operator=(const FakeAccountServer&) = delete;

    // Binds a free port of 127.0.0.1 and serves; false when that failed.
    bool start();
    // Serves on address:port (port 0 takes a free one) with the given certificate and key.
    bool start(const QString& address, int port, const QString& certificate, const QString& key);
    // Ends the server and waits for its thread.
    void stop();

    // "https://<address>:<port>"
    QString baseUrl() const;
    int port() const { return m_port; }
    static QString caFile();
    // The second CA, trusted by nobody, and its key; the key of the test CA
    static QString otherCaFile();
    static QString caKeyFile();
    // The server's certificate and key, also usable by other loopback TLS servers of a test
    static QString certificateFile();
    static QString keyFile();

    void setSigningMode(SigningMode mode);
    // The PEM certificates that the signing route served, oldest first.
    QList<QByteArray> signedCertificates() const;

    void setReply(const AccountServerReply& reply);
    QList<AccountServerRequest> requests() const;

private:
    AccountServerReply answer(const AccountServerRequest& request);
    AccountServerReply answerSigning(const AccountServerRequest& request);
    void record(const AccountServerRequest& request);

    std::unique_ptr<httplib::SSLServer> m_server;
    std::thread m_thread;
    QString m_address;
    int m_port = 0;

    mutable std::mutex m_mutex; // covers m_reply, m_requests, m_stopping, m_signingMode and m_signed
    std::condition_variable m_stopped;
    AccountServerReply m_reply;
    QList<AccountServerRequest> m_requests;
    bool m_stopping = false;
    SigningMode m_signingMode = SigningMode::Sign;
    QList<QByteArray> m_signed;
};
