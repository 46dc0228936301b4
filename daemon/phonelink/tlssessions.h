// TlsSessions: TLS sessions of finished handshakes, kept so that the next connection to the same peer resumes one.
#pragma once

#include <QByteArray>
#include <QMutex>

#include <openssl/ssl.h>

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>

// Sessions per peer address and expected certificate pin: a connection is offered only a session that an earlier
// connection to the same address, expecting the same pin, made after its certificate check passed. A session is
// offered once; the peer gives new ones on each connection. Used by the HTTPS clients of every worker thread.
class TlsSessions
{
public:
    static TlsSessions& instance();

    TlsSessions() = default;
    TlsSessions(const TlsSessions&) = delete;
    TlsSessions& operator=(const TlsSessions&) = delete;
    ~TlsSessions();

    // A session for a connection to address ("host:port") expecting pin (empty: any certificate), or nullptr. The
    // caller owns the returned reference.
    SSL_SESSION* take(const std::string& address, const QByteArray& pin);
    // Keeps session, whose reference passes to the store, for connections to address expecting pin.
    void keep(const std::string& address, const QByteArray& pin, SSL_SESSION* session);

private:
    using Peer = std::pair<std::string, QByteArray>;
    struct Kept
    {
        std::deque<SSL_SESSION*> sessions; // newest first
        std::uint64_t keptAt = 0;          // of the newest, on the store's own count
    };

    static constexpr size_t kSessionsPerPeer = 4;
    static constexpr size_t kPeers = 32;

    void dropOldestPeer();

    QMutex m_mutex; // covers m_peers and m_keptCount
    std::map<Peer, Kept> m_peers;
    std::uint64_t m_keptCount = 0;
};
