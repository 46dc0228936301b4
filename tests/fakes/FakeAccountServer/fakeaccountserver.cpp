// FakeAccountServer: an httplib TLS server whose handler records and answers from the script.
#include "fakeaccountserver.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <httplib.h>

#include <chrono>

AccountServerReply AccountServerReply::token(const QString& token)
{
    AccountServerReply reply;
    reply.body = QJsonDocument(QJsonObject{{QStringLiteral("code"), 0},
                                           {QStringLiteral("data"), QJsonObject{{QStringLiteral("AccessToken"), token},
                                                                                {QStringLiteral("ExpiresIn"), 7200}}}})
                     .toJson(QJsonDocument::Compact);
    return reply;
}

QByteArray AccountServerRequest::header(const QByteArray& name) const
{
    for (const QPair<QByteArray, QByteArray>& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            return header.second;
        }
    }
    return QByteArray();
}

FakeAccountServer::FakeAccountServer() = default;

FakeAccountServer::~FakeAccountServer()
{
    stop();
}

QString FakeAccountServer::caFile()
{
    return QStringLiteral(FAKE_ACCOUNT_TLS_DIR "/ca.crt");
}

bool FakeAccountServer::start()
{
    m_server =
        std::make_unique<httplib::SSLServer>(FAKE_ACCOUNT_TLS_DIR "/server.crt", FAKE_ACCOUNT_TLS_DIR "/server.key");
    if (!m_server->is_valid()) {
        return false;
    }
    m_server->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        AccountServerRequest recorded{
            QByteArray::fromStdString(request.method), QByteArray::fromStdString(request.target), {}};
        for (const auto& header : request.headers) {
            recorded.headers.append(
                {QByteArray::fromStdString(header.first), QByteArray::fromStdString(header.second)});
        }
        const AccountServerReply reply = answer(recorded);
        response.status = reply.status;
        response.set_content(reply.body.toStdString(), reply.contentType.toStdString());
    });
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0) {
        return false;
    }
    // The socket listens already; connections wait in its backlog until the loop accepts them.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    return true;
}

void FakeAccountServer::stop()
{
    if (!m_thread.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_stopped.notify_all();
    m_server->stop();
    m_thread.join();
}

QString FakeAccountServer::baseUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(m_port);
}

void FakeAccountServer::setReply(const AccountServerReply& reply)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reply = reply;
}

QList<AccountServerRequest> FakeAccountServer::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

AccountServerReply FakeAccountServer::answer(const AccountServerRequest& request)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_requests.append(request);
    const AccountServerReply reply = m_reply;
    m_stopped.wait_for(lock, std::chrono::milliseconds(reply.delayMs), [this] { return m_stopping; });
    return reply;
}
