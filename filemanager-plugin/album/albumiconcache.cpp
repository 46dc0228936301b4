// AlbumIconCache: reading (by the bounded decoder, on a worker, the rows shown last first), caching and watching the
// picture files of album rows.
#include "albumiconcache.h"

#include "backgroundqueue.h"
#include "boundedpicture.h"
#include "clientlog.h"
#include "clientsettings.h"

#include <QDir>
#include <QFileInfo>
#include <QPixmap>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

// Pictures are kept at most this large: the grid's 64-pixel icon on a screen scaled twice.
constexpr int kKeptEdge = 128;
// Decoded pictures kept; the least recently shown beyond them are read again when next shown.
constexpr int kMaxDecoded = 512;
// polled() compares the result with the cleaned m_folder, so a file in a subfolder of the watched
// folder does not match.
QString folderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

// Names the read that was really done, since a queued step may take another path than the one
// whose look() queued it.
struct PictureRead
{
    AlbumReadOrder::Read read;
    ScaledPicture picture;
};

} // namespace

AlbumIconCache::AlbumIconCache(QObject* parent)
    : QObject(parent), m_retryWindowMs(ClientSettings::instance().albumIconRetryWindowMs())
{
    const ClientSettings& settings = ClientSettings::instance();
    // At least one queue must exist, because freestReads() dereferences the smallest element
    // without checking for an empty vector.
    const int decoders = qMax(1, settings.pictureDecoderSettings().helpers);
    for (int i = 0; i < decoders; ++i) {
        m_reads.push_back(new BackgroundQueue(this));
    }
    m_clock.start();
    m_coalesce.setSingleShot(true);
    m_coalesce.setInterval(settings.albumIconChangeDelayMs());
    m_retry.setInterval(settings.albumIconRetryMs());
    m_poll.setInterval(settings.albumIconPollMs());
    const auto gather = [this] {
        // A running timer is left alone, so a steady stream of changes cannot keep postponing the
        // recheck.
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
    // A tick decodes nothing by itself: recheck() reads a file again only when its size or
    // modification time differs from what the entry holds.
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
        // Only a first read or a reread without a picture moves forward here; a decoded entry
        // being read again keeps the place look() gave it.
        if (found->state == State::Reading) {
            m_order->raise(path, found->lastUse);
        }
        return found->icon;
    }
    Entry& entry = m_entries[path];
    entry.lastUse = ++m_uses;
    look(path, entry);
    // Only this new entry can have added a need for polling, so the walk over all entries in
    // updateTimers() is spared.
    if (polled(path, entry) && !m_poll.isActive()) {
        m_poll.start();
    }
    return entry.icon;
}

// A picture shown stays until the file's new version is read.
void AlbumIconCache::look(const QString& path, Entry& entry)
{
    const QFileInfo file(path);
    // Both values are taken before the read starts, so a write during the read shows up as a
    // difference at the next recheck. A size of -1 stands for no file.
    entry.modified = file.exists() ? file.lastModified() : QDateTime();
    entry.size = file.exists() ? file.size() : -1;
    if (!file.isFile()) {
        // The entry leaves Decoded without passing through pictureRead(), so the count has to be
        // corrected here.
        m_decodedCount -= int(entry.state == State::Decoded);
        entry.state = State::Missing;
        entry.icon = QIcon();
        return;
    }
    if (entry.state != State::Decoded) {
        entry.state = State::Reading;
    }
    // The new number makes pictureRead() drop the result of any earlier read of this path that is
    // still under way.
    entry.read = ++m_readCount;
    m_order->ask(path, entry.read, entry.lastUse);
    // The step holds no path, only a shared hold on the order, and picks its picture when it
    // starts. With A shown at 5 and B at 9, the step queued for A reads B if it starts while both
    // wait. A path asked for twice while waiting is one picture but two steps, so a step may find
    // nothing left.
    freestReads().run(
        [order = m_order](const std::atomic<bool>&) -> std::optional<PictureRead> {
            std::optional<AlbumReadOrder::Read> next = order->takeNext();
            if (!next) {
                return std::nullopt;
            }
            return PictureRead{*next, BoundedPicture::read(next->path, kKeptEdge)};
        },
        [this](const std::optional<PictureRead>& done) {
            if (done) {
                pictureRead(done->read.path, done->read.read, done->picture);
            }
        });
}

BackgroundQueue& AlbumIconCache::freestReads() const
{
    return **std::min_element(m_reads.cbegin(), m_reads.cend(), [](const BackgroundQueue* a, const BackgroundQueue* b) {
        return a->pending() < b->pending();
    });
}

void AlbumIconCache::pictureRead(const QString& path, quint64 read, const ScaledPicture& picture)
{
    const auto found = m_entries.find(path);
    // Dropped, or read again since.
    if (found == m_entries.end() || found->read != read) {
        return;
    }
    Entry& entry = found.value();
    const bool wasDecoded = entry.state == State::Decoded;
    if (picture.image.isNull()) {
        // Each new version of the file may still be being written: it gets the whole window again.
        entry.state = State::Undecodable;
        entry.undecodableSince = m_clock.elapsed();
        // A decoded picture goes too when the new version of its file does not decode.
        entry.icon = QIcon();
    } else {
        entry.state = State::Decoded;
        // QPixmap belongs to the GUI thread, so the worker delivers an image and the conversion
        // waits until here.
        entry.icon = QIcon(QPixmap::fromImage(picture.image));
    }
    const bool decoded = entry.state == State::Decoded;
    // Adds 1 for a first success, 0 when a decoded picture is replaced, and -1 when a decoded
    // file's new version fails (0 - 1).
    m_decodedCount += int(decoded) - int(wasDecoded);
    if (m_decodedCount > kMaxDecoded) {
        // This may erase the very entry just filled, if its row was shown longest ago, so nothing
        // after it may use the entry reference.
        evictLeastUsed();
    }
    updateTimers();
    // Going from Reading to Undecodable swaps one null icon for another, so nothing is announced.
    if (decoded || wasDecoded) {
        emit iconsChanged({path});
    }
}

void AlbumIconCache::recheckChanged()
{
    // The set is emptied before the work, so changes reported later count for the next round.
    const QSet<QString> changed = std::exchange(m_changed, {});
    if (std::exchange(m_changesLost, false)) {
        recheck([](const QString&, const Entry&) { return true; });
    } else {
        // The watch builds its paths on a cleaned folder, so the key is cleaned before the lookup.
        recheck([&changed](const QString& path, const Entry&) { return changed.contains(QDir::cleanPath(path)); });
    }
}

void AlbumIconCache::recheck(const std::function<bool(const QString&, const Entry&)>& which)
{
    QStringList changed;
    // The loop relies on look() neither inserting nor erasing entries, which would invalidate the
    // iterator.
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        Entry& entry = it.value();
        if (!which(it.key(), entry)) {
            continue;
        }
        const QFileInfo file(it.key());
        const qint64 size = file.exists() ? file.size() : -1;
        // Two sizes of -1 mean still missing, and no time is compared. An empty file that appears
        // goes from -1 to 0 and is read; a rewrite of equal size is noticed by its time.
        if (size == entry.size && (size < 0 || file.lastModified() == entry.modified)) {
            continue;
        }
        const bool wasDecoded = entry.state == State::Decoded;
        look(it.key(), entry);
        // Other changes are announced by pictureRead() once the new version is read; a vanished
        // file gets no read, so it is announced here.
        if (wasDecoded && entry.state == State::Missing) {
            changed.append(it.key());
        }
    }
    updateTimers();
    // Emitted after the loop because a receiver may call icon(), which can insert into m_entries.
    if (!changed.isEmpty()) {
        emit iconsChanged(changed);
    }
}

bool AlbumIconCache::retrying(const Entry& entry) const
{
    // Once the window has passed for every such entry, the updateTimers() call ending the next
    // recheck stops the retry timer.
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
        // Starting an active timer would begin its interval anew, and frequent calls could then
        // keep it from ever firing.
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
    // Each round scans all entries for the smallest lastUse. The count must match the number of
    // Decoded entries, or oldest could stay end() and be erased.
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
