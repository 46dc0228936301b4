// AlbumIconCache: reading, caching and watching the picture files of album rows.
#include "albumiconcache.h"

#include "clientlog.h"
#include "clientsettings.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPixmap>

#include <utility>

namespace {

// Pictures are kept at most this large: the grid's 64-pixel icon on a screen scaled twice.
constexpr int kKeptEdge = 128;
// Decoded pictures kept; the least recently shown beyond them are read again when next shown.
constexpr int kMaxDecoded = 512;
// A picture file larger than this is not decoded: it comes from the phone.
constexpr qint64 kMaxPixels = 4096 * 4096;

QImage decode(const QString& path)
{
    QImageReader reader(path);
    const QSize size = reader.size();
    if (!size.isValid() || qint64(size.width()) * size.height() > kMaxPixels) {
        return QImage();
    }
    QImage image;
    if (!reader.read(&image)) {
        return QImage();
    }
    if (image.width() > kKeptEdge || image.height() > kKeptEdge) {
        image = image.scaled(kKeptEdge, kKeptEdge, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

QString folderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

} // namespace

AlbumIconCache::AlbumIconCache(QObject* parent)
    : QObject(parent), m_retryWindowMs(ClientSettings::instance().albumIconRetryWindowMs())
{
    const ClientSettings& settings = ClientSettings::instance();
    m_clock.start();
    m_coalesce.setSingleShot(true);
    m_coalesce.setInterval(settings.albumIconChangeDelayMs());
    m_retry.setInterval(settings.albumIconRetryMs());
    m_poll.setInterval(settings.albumIconPollMs());
    const auto gather = [this] {
        if (!m_coalesce.isActive()) {
            m_coalesce.start();
        }
    };
    connect(&m_watch, &FolderFileWatch::filesChanged, this, [this, gather](const QStringList& paths) {
        m_changed.unite(QSet<QString>(paths.cbegin(), paths.cend()));
        gather();
    });
    connect(&m_watch, &FolderFileWatch::changesLost, this, [this, gather] {
        m_changesLost = true;
        gather();
    });
    connect(&m_coalesce, &QTimer::timeout, this, &AlbumIconCache::recheckChanged);
    connect(&m_retry, &QTimer::timeout, this,
            [this] { recheck([this](const QString&, const Entry& e) { return retrying(e); }); });
    connect(&m_poll, &QTimer::timeout, this,
            [this] { recheck([](const QString&, const Entry& e) { return e.state == State::Missing; }); });
}

void AlbumIconCache::setFolder(const QString& folder)
{
    m_folder = QDir::cleanPath(folder);
    m_watched = m_watch.watch(m_folder);
    if (!m_watched) {
        qCWarning(clientLog) << "AlbumIconCache: cannot watch" << m_folder << "; looking for thumbnails every"
                             << m_poll.interval() << "ms";
    }
    updateTimers();
}

QIcon AlbumIconCache::icon(const QString& path)
{
    auto found = m_entries.find(path);
    if (found != m_entries.end()) {
        found->lastUse = ++m_uses;
        return found->icon;
    }
    Entry entry;
    look(path, entry);
    entry.lastUse = ++m_uses;
    m_entries.insert(path, entry);
    if (entry.state == State::Decoded && ++m_decodedCount > kMaxDecoded) {
        evictLeastUsed();
    }
    if (retrying(entry) && !m_retry.isActive()) {
        m_retry.start();
    }
    if (polled(path, entry) && !m_poll.isActive()) {
        m_poll.start();
    }
    return entry.icon;
}

void AlbumIconCache::look(const QString& path, Entry& entry) const
{
    const QFileInfo file(path);
    entry.modified = file.exists() ? file.lastModified() : QDateTime();
    entry.size = file.exists() ? file.size() : -1;
    entry.icon = QIcon();
    if (!file.isFile()) {
        entry.state = State::Missing;
        return;
    }
    const QImage image = decode(path);
    if (image.isNull()) {
        // Each new version of the file may still be being written: it gets the whole window again.
        entry.state = State::Undecodable;
        entry.undecodableSince = m_clock.elapsed();
        return;
    }
    entry.state = State::Decoded;
    entry.icon = QIcon(QPixmap::fromImage(image));
}

void AlbumIconCache::recheckChanged()
{
    const QSet<QString> changed = std::exchange(m_changed, {});
    if (std::exchange(m_changesLost, false)) {
        recheck([](const QString&, const Entry&) { return true; });
    } else {
        recheck([&changed](const QString& path, const Entry&) { return changed.contains(QDir::cleanPath(path)); });
    }
}

void AlbumIconCache::recheck(const std::function<bool(const QString&, const Entry&)>& which)
{
    QStringList changed;
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        Entry& entry = it.value();
        if (!which(it.key(), entry)) {
            continue;
        }
        const QFileInfo file(it.key());
        const qint64 size = file.exists() ? file.size() : -1;
        if (size == entry.size && (size < 0 || file.lastModified() == entry.modified)) {
            continue;
        }
        const bool wasDecoded = entry.state == State::Decoded;
        look(it.key(), entry);
        const bool decoded = entry.state == State::Decoded;
        m_decodedCount += int(decoded) - int(wasDecoded);
        if (decoded || wasDecoded) {
            changed.append(it.key());
        }
    }
    if (m_decodedCount > kMaxDecoded) {
        evictLeastUsed();
    }
    updateTimers();
    if (!changed.isEmpty()) {
        emit iconsChanged(changed);
    }
}

bool AlbumIconCache::retrying(const Entry& entry) const
{
    return entry.state == State::Undecodable && m_clock.elapsed() - entry.undecodableSince < m_retryWindowMs;
}

bool AlbumIconCache::polled(const QString& path, const Entry& entry) const
{
    return entry.state == State::Missing && !(m_watched && folderOf(path) == m_folder);
}

void AlbumIconCache::updateTimers()
{
    bool retry = false;
    bool poll = false;
    for (auto it = m_entries.cbegin(); it != m_entries.cend() && !(retry && poll); ++it) {
        retry = retry || retrying(it.value());
        poll = poll || polled(it.key(), it.value());
    }
    const auto run = [](QTimer& timer, bool on) {
        if (on && !timer.isActive()) {
            timer.start();
        } else if (!on) {
            timer.stop();
        }
    };
    run(m_retry, retry);
    run(m_poll, poll);
}

// Drops the least recently shown decoded pictures down to the bound; they are read again when shown again.
void AlbumIconCache::evictLeastUsed()
{
    while (m_decodedCount > kMaxDecoded) {
        auto oldest = m_entries.end();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->state == State::Decoded && (oldest == m_entries.end() || it->lastUse < oldest->lastUse)) {
                oldest = it;
            }
        }
        m_entries.erase(oldest);
        --m_decodedCount;
    }
}
