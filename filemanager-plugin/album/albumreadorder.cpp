// AlbumReadOrder: waiting paths kept by when they were last shown, under one lock.
#include "albumreadorder.h"

// Both containers must change together. The old place is erased first, or takeNext() would meet
// the path twice. Each shown number must belong to one path, since it is the key in m_byShown.
void AlbumReadOrder::ask(const QString& path, quint64 read, quint64 shown)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_waiting.constFind(path);
    if (found != m_waiting.constEnd()) {
        m_byShown.erase(found->shown);
    }
    m_waiting.insert(path, Waiting{shown, read});
    m_byShown[shown] = path;
}

void AlbumReadOrder::raise(const QString& path, quint64 shown)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_waiting.find(path);
    // A path already taken by a worker is no longer here, so raising it does nothing.
    if (found == m_waiting.end() || found->shown == shown) {
        return;
    }
    m_byShown.erase(found->shown);
    found->shown = shown;
    m_byShown[shown] = path;
}

std::optional<AlbumReadOrder::Read> AlbumReadOrder::takeNext()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_byShown.empty()) {
        return std::nullopt;
    }
    const auto last = std::prev(m_byShown.end());
    // The path is copied out before the erase below destroys the node that last points to.
    Read next{last->second, m_waiting.take(last->second).read};
    m_byShown.erase(last);
    return next;
}
