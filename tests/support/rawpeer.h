// RawPeer: one connection to a server, local unless told another, that sends exactly what a test scripts: plain TCP or
// TLS, a byte at a time or a body far past any limit, for the tests of a hostile phone or LAN host.
#pragma once

#include <QByteArray>
#include <QString>

#include <openssl/ssl.h>

#include <functional>

// The server the peers connect to unless told another.
inline const QString kLoopback = QStringLiteral("127.0.0.1");

// The TLS session of a client's last connection, offered again on its next one as a phone does: its handshakes after
// the first resume. One per client thread; not shared between threads.
class TlsResumption
{
public:
    TlsResumption();
    ~TlsResumption();
    TlsResumption(const TlsResumption&) = delete;
    TlsResumption& operator=(const TlsResumption&) = delete;

    SSL_CTX* context() const { return m_context; }
    // The session to offer, or nullptr before a connection left one.
    SSL_SESSION* session() const { return m_session; }
    // Keeps the session of ssl if it can be resumed.
    void keep(SSL* ssl);
    // Offers session on the next connection in place of the last one's; the caller keeps its own reference.
    void offer(SSL_SESSION* session);
    // Whether the last handshake resumed the session offered.
    bool lastResumed() const { return m_lastResumed; }
    void setLastResumed(bool resumed) { m_lastResumed = resumed; }

private:
    SSL_CTX* m_context = nullptr;
    SSL_SESSION* m_session = nullptr;
    bool m_lastResumed = false;
};

class RawPeer
{
public:
    RawPeer() = default;
    // A peer whose handshakes offer the session of resumption's last connection and leave theirs there.
    explicit RawPeer(TlsResumption* resumption) : m_resumption(resumption) {}
    ~RawPeer();
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    // A TCP connection to server:port (an IPv4 address) from source (empty: any); false when refused.
    bool connectTcp(quint16 port, const QString& source = QString(), const QString& server = kLoopback);
    // The TLS handshake on the connection; false when it failed or the server closed first.
    bool startTls(int timeoutMs = 5000);
    // Writes the bytes (through TLS once it started); false once the server closed or the write timed out.
    bool send(const QByteArray& bytes, int timeoutMs = 5000);
    // Sends a head and then body bytes from produce until produce returns an empty chunk or the server stops
    // reading; the bytes that went out.
    qint64 sendStream(const QByteArray& head, const std::function<QByteArray()>& produce);
    // Reads until a reply's head came, the server closed or timeoutMs passed; the HTTP status of what came, 0 when
    // none did.
    int readStatus(int timeoutMs = 5000);
    // The status of the reply head that follows the one readStatus read (after an informational one), as readStatus.
    int readNextStatus(int timeoutMs = 5000);
    // Whether the server closed the connection within timeoutMs (reading and dropping what it sends).
    bool waitClosed(int timeoutMs);
    void close();
    // Closes the connection with a reset, as a peer that vanishes does.
    void reset();
    // Shuts the writing side down, a FIN without TLS's close, as a peer that said all it will and waits for the reply.
    void shutdownWriting();

private:
    bool waitFor(short events, int timeoutMs) const;
    // Reads until enough() holds after a read (false), the server closed (true) or timeoutMs passed (false).
    bool readUntil(const std::function<bool()>& enough, int timeoutMs);

    TlsResumption* const m_resumption = nullptr;
    int m_fd = -1;
    SSL_CTX* m_context = nullptr;
    SSL* m_ssl = nullptr;
    QByteArray m_received;
};

// A non-blocking TCP connection to server:port from source, being made; -1 when it cannot be.
int startConnection(quint16 port, const QString& source, const QString& server = kLoopback);

// The HTTP head of a request with the given extra header lines (each without its line end).
QByteArray requestHead(const QByteArray& method, const QByteArray& path, const QList<QByteArray>& headers);

// A copy of session whose ticket names a key the server does not have, as a ticket of its run before a restart; the
// caller frees it. nullptr when session holds no ticket.
SSL_SESSION* unknownTicket(SSL_SESSION* session);
