// ResumingCrowd: non-blocking sockets and OpenSSL, driven by one poll loop.
#include "resumingcrowd.h"

#include <QElapsedTimer>

#include <openssl/err.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

// Opens many TLS client connections, offers the same session on each, sends a request and counts
// how many stand answered at once. One poll loop in run decides which connections have news and
// hands them to advance, which carries a connection through its stages and adds to the shared
// Result. The waits helper turns an OpenSSL result into the poll event needed next, and close ends
// a connection by marking it Done. All of this runs on the calling thread, so the connections need
// no lock.
QString ResumingCrowd::Result::describe() const
{
    return QStringLiteral("%1 answered at once at most, %2 answered, %3 of them resumed, %4 handshakes failed")
        .arg(peakAnswered)
        .arg(answered)
        .arg(resumed)
        .arg(failedHandshakes);
}

// Takes its own reference to the session, so the caller may free its own afterwards. The configure
// function sees the context before any connection is made from it.
ResumingCrowd::ResumingCrowd(quint16 port, const QString& server, const QString& source, SSL_SESSION* session,
                             const std::function<void(SSL_CTX*)>& configure)
    : m_port(port), m_server(server), m_source(source), m_context(SSL_CTX_new(TLS_client_method())), m_session(session)
{
    SSL_SESSION_up_ref(m_session);
    configure(m_context);
}

ResumingCrowd::~ResumingCrowd()
{
    for (Connection& connection : m_connections) {
        close(connection);
    }
    SSL_SESSION_free(m_session);
    SSL_CTX_free(m_context);
}

ResumingCrowd::Result ResumingCrowd::run(int count, const QByteArray& request, int durationMs)
{
    Result result;
    m_connections.resize(size_t(count));
    for (Connection& connection : m_connections) {
        connection.fd = startConnection(m_port, m_source, m_server);
        // A socket that could not be started goes straight to Done and shows in none of the
        // counts, not even failedHandshakes.
        connection.stage = connection.fd < 0 ? Connection::Stage::Done : Connection::Stage::Connecting;
    }
    QElapsedTimer clock;
    clock.start();
    std::vector<pollfd> polled(m_connections.size());
    while (clock.elapsed() < durationMs) {
        for (size_t i = 0; i < m_connections.size(); ++i) {
            const Connection& connection = m_connections[i];
            const bool open = connection.stage != Connection::Stage::Done;
            // poll ignores an entry with a negative descriptor and clears its revents, so finished
            // connections keep their place and one index serves both vectors.
            polled[i] = {open ? connection.fd : -1, connection.wanted, 0};
        }
        // The wait is the time left: 10 ms when 2990 of 3000 have passed. The floor of 1 matters
        // when the end passes after the loop's test, since a negative timeout would make poll wait
        // without limit.
        if (::poll(polled.data(), polled.size(), int(std::max<qint64>(1, durationMs - clock.elapsed()))) <= 0) {
            continue;
        }
        // Closes first: the server answers a connection past its share only after closing one of those in it.
        int open = 0;
        for (const bool answeredOnes : {true, false}) {
            for (size_t i = 0; i < m_connections.size(); ++i) {
                Connection& connection = m_connections[i];
                // The stage is looked at again in the second pass, so a connection that ended in
                // the first is skipped and none advances twice in a round.
                if (polled[i].revents && connection.stage != Connection::Stage::Done &&
                    (connection.stage == Connection::Stage::Answered) == answeredOnes) {
                    advance(connection, request, result);
                }
            }
        }
        // Counted after both passes. With A and B answered, a round that brings A's close and C's
        // answer counts B and C, so 2 and not 3.
        for (const Connection& connection : m_connections) {
            open += connection.stage == Connection::Stage::Answered;
        }
        result.peakAnswered = std::max(result.peakAnswered, open);
    }
    return result;
}

bool ResumingCrowd::waits(Connection& connection, int callResult)
{
    const int error = SSL_get_error(connection.ssl, callResult);
    // The error queue belongs to the thread, not the connection; an entry left here could make
    // SSL_get_error misjudge the next connection's result.
    ERR_clear_error();
    connection.wanted = error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
    return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE;
}

// The stages follow one another within one call, so a finished handshake leads straight to sending
// and reading without another poll.
void ResumingCrowd::advance(Connection& connection, const QByteArray& request, Result& result)
{
    using Stage = Connection::Stage;
    // The first event on the socket tells that the connect ended, well or not; a refused one fails
    // in SSL_connect below and counts as a failed handshake.
    if (connection.stage == Stage::Connecting) {
        connection.ssl = SSL_new(m_context);
        SSL_set_fd(connection.ssl, connection.fd);
        SSL_set_session(connection.ssl, m_session);
        connection.stage = Stage::Handshake;
    }
    if (connection.stage == Stage::Handshake) {
        const int done = SSL_connect(connection.ssl);
        if (done != 1) {
            if (!waits(connection, done)) {
                ++result.failedHandshakes;
                close(connection);
            }
            return;
        }
        connection.stage = Stage::Sending;
    }
    if (connection.stage == Stage::Sending) {
        // After a wait, sent is unchanged, so the retry passes the same buffer and length, as
        // OpenSSL requires.
        const int written =
            SSL_write(connection.ssl, request.constData() + connection.sent, request.size() - connection.sent);
        if (written <= 0) {
            if (!waits(connection, written)) {
                close(connection);
            }
            return;
        }
        connection.sent += written;
        if (connection.sent < request.size()) {
            return;
        }
        connection.stage = Stage::Reading;
        connection.wanted = POLLIN;
    }
    char buffer[4096];
    // Reads until OpenSSL has to wait: it can hold decrypted bytes that poll, which sees only the
    // socket, would not report.
    for (;;) {
        const int read = SSL_read(connection.ssl, buffer, sizeof(buffer));
        if (read <= 0) {
            if (!waits(connection, read)) {
                close(connection);
            }
            return;
        }
        // Once answered, further bytes are dropped; reading goes on only to notice the server's
        // close.
        if (connection.stage == Stage::Reading) {
            connection.received.append(buffer, read);
            // Searches all that was received, so a blank line split over two reads is still found.
            if (connection.received.contains("\r\n\r\n")) {
                connection.stage = Stage::Answered;
                ++result.answered;
                result.resumed += SSL_session_reused(connection.ssl) == 1;
            }
        }
    }
}

// May be called again on a closed connection, as the destructor does. SSL_free leaves the
// descriptor open because SSL_set_fd does not hand it over, hence the separate close.
void ResumingCrowd::close(Connection& connection)
{
    if (connection.ssl) {
        SSL_free(connection.ssl);
        connection.ssl = nullptr;
    }
    if (connection.fd >= 0) {
        ::close(connection.fd);
        connection.fd = -1;
    }
    connection.stage = Connection::Stage::Done;
}
