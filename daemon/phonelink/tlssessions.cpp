// TlsSessions: the store of resumable sessions, bounded per peer and in peers, and its expiry.
#include "tlssessions.h"

#include <QMutexLocker>

#include <algorithm>
#include <ctime>

namespace {

bool isFresh(const SSL_SESSION* session)
{
    // A session made at second 1000 with a timeout of 300 counts as fresh up to second 1299.
    return SSL_SESSION_is_resumable(session) == 1 &&
           SSL_SESSION_get_time(session) + SSL_SESSION_get_timeout(session) > long(std::time(nullptr));
}

void freeAll(std::deque<SSL_SESSION*>& sessions)
{
    for (SSL_SESSION* session : sessions) {
        SSL_SESSION_free(session);
    }
    sessions.clear();
}

} // namespace

TlsSessions& TlsSessions::instance()
{
    static TlsSessions sessions;
    return sessions;
}

TlsSessions::~TlsSessions()
{
    for (auto& peer : m_peers) {
        freeAll(peer.second.sessions);
    }
}

SSL_SESSION* TlsSessions::take(const std::string& address, const QByteArray& pin)
{
    const QMutexLocker lock(&m_mutex);
    const auto found = m_peers.find({address, pin});
    if (found == m_peers.end()) {
        return nullptr;
    }
    std::deque<SSL_SESSION*>& sessions = found->second.sessions;
    SSL_SESSION* taken = nullptr;
    // Goes from the newest session to older ones and frees the stale ones on the way. The one
    // returned has left the store, so it cannot be offered again.
    while (!taken && !sessions.empty()) {
        taken = sessions.front();
        sessions.pop_front();
        if (!isFresh(taken)) {
            SSL_SESSION_free(taken);
            taken = nullptr;
        }
    }
    // An emptied entry is erased, so that it does not count towards kPeers.
    if (sessions.empty()) {
        m_peers.erase(found);
    }
    return taken;
}

void TlsSessions::keep(const std::string& address, const QByteArray& pin, SSL_SESSION* session)
{
    const QMutexLocker lock(&m_mutex);
    // Only a new peer makes room: with 32 peers held, a 33rd drops one, while another session for
    // a known peer drops none.
    if (m_peers.count({address, pin}) == 0 && m_peers.size() >= kPeers) {
        dropOldestPeer();
    }
    Kept& kept = m_peers[{address, pin}];
    kept.sessions.push_front(session);
    // A running count instead of a time keeps the order of peers free of clock changes.
    kept.keptAt = ++m_keptCount;
    // A fifth session pushes out the peer's oldest, at the back.
    while (kept.sessions.size() > kSessionsPerPeer) {
        SSL_SESSION_free(kept.sessions.back());
        kept.sessions.pop_back();
    }
}

void TlsSessions::dropOldestPeer()
{
    // Needs at least one peer, which keep ensures by calling only when the store is full.
    const auto oldest = std::min_element(
        m_peers.begin(), m_peers.end(), [](const auto& a, const auto& b) { return a.second.keptAt < b.second.keptAt; });
    freeAll(oldest->second.sessions);
    m_peers.erase(oldest);
}
