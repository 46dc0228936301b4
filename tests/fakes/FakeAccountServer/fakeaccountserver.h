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

// One request as the server received it.
struct AccountServerRequest
{
    QByteArray method;
    // Path and query exactly as sent.
    QByteArray target;
    QList<QPair<QByteArray, QByteArray>> headers;

    // First value of a header, the name compared without case; empty when absent.
    QByteArray header(const QByteArray& name) const;
};

// Serves every GET with a certificate for 127.0.0.1 signed by the test CA (caFile()); records each request and
// answers it as set.
class FakeAccountServer
{
public:
    FakeAccountServer();
    ~FakeAccountServer();
    FakeAccountServer(const FakeAccountServer&) = delete;
    FakeAccountServer& operator=(const FakeAccountServer&) = delete;

    // Binds a free port of 127.0.0.1 and serves; false when that failed.
    bool start();
    // Ends the server and waits for its thread.
    void stop();

    // "https://127.0.0.1:<port>"
    QString baseUrl() const;
    static QString caFile();

    void setReply(const AccountServerReply& reply);
    QList<AccountServerRequest> requests() const;

private:
    AccountServerReply answer(const AccountServerRequest& request);

    std::unique_ptr<httplib::SSLServer> m_server;
    std::thread m_thread;
    int m_port = 0;

    mutable std::mutex m_mutex; // covers m_reply, m_requests and m_stopping
    std::condition_variable m_stopped;
    AccountServerReply m_reply;
    QList<AccountServerRequest> m_requests;
    bool m_stopping = false;
};
