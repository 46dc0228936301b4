// ResumingCrowd: many connections of one host that resume one TLS session at once and hold their answers open.
#pragma once

#include "rawpeer.h"

#include <QByteArray>
#include <QString>

#include <openssl/ssl.h>
#include <poll.h>

#include <functional>
#include <vector>

// count connections from source to server:port, each offering session in a handshake of a context that configure
// sets up, then sending request and keeping the connection open once answered. One thread drives them all through
// one poll, closes before answers in each round: a connection that the server answered only after closing another
// is never counted open beside it, however late this side's threads run.
class ResumingCrowd
{
public:
    struct Result
    {
        // The most connections answered and not yet closed by the server at once.
        int peakAnswered = 0;
        int answered = 0;
        // Answered connections whose handshake resumed the session offered.
        int resumed = 0;
        int failedHandshakes = 0;

        QString describe() const;
    };

    ResumingCrowd(quint16 port, const QString& server, const QString& source, SSL_SESSION* session,
                  const std::function<void(SSL_CTX*)>& configure);
    ~ResumingCrowd();
    ResumingCrowd(const ResumingCrowd&) = delete;
    ResumingCrowd& operator=(const ResumingCrowd&) = delete;

    // Opens count connections at once and drives them for durationMs; then closes them.
    Result run(int count, const QByteArray& request, int durationMs);

private:
    struct Connection
    {
        enum class Stage
        {
            Connecting,
            Handshake,
            Sending,
            Reading,
            Answered,
            Done,
        };
        int fd = -1;
        SSL* ssl = nullptr;
        Stage stage = Stage::Connecting;
        short wanted = POLLOUT;
        int sent = 0;
        QByteArray received;
    };

    // Moves the connection on as far as it can without waiting.
    void advance(Connection& connection, const QByteArray& request, Result& result);
    // Whether the SSL call's result asks to wait (setting what for) rather than tells of an end.
    static bool waits(Connection& connection, int callResult);
    void close(Connection& connection);

    const quint16 m_port;
    const QString m_server;
    const QString m_source;
    SSL_CTX* m_context = nullptr;
    SSL_SESSION* m_session = nullptr;
    std::vector<Connection> m_connections;
};
