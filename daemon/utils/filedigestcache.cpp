// cachedFileSha1Hex, cachedFileMd5Hex: a cache of file digests keyed by kind and path, checked against the file's
// size and modification time, the least recently used dropped first; one reading of a file at a time.
#include "filedigestcache.h"

#include "crypto.h"
#include "daemonsettings.h"

#include <QCache>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QScopeGuard>
#include <QSet>
#include <QWaitCondition>

#include <sys/stat.h>

#include <functional>

namespace {

// How often a thread waiting for another's reading looks whether its digest is still wanted.
constexpr unsigned long kAbandonedAskedMs = 100;

struct Digest
{
    qint64 size = -1;
    qint64 modifiedNs = 0;
    QString hex;
};

class DigestCache
{
public:
    DigestCache() : m_digests(DaemonSettings::instance().digestCacheEntries()) {}

    // The digest under key, computed again (outside the lock: the whole file is read) when size or time changed.
    // While one thread reads a file, the others asking for it wait for its digest, or until abandoned() holds.
    QString digest(const QString& key, qint64 size, qint64 modifiedNs, const std::function<QString()>& compute,
                   const std::function<bool()>& abandoned)
    {
        QMutexLocker lock(&m_mutex);
        for (;;) {
            const Digest* known = m_digests.object(key);
            if (known && known->size == size && known->modifiedNs == modifiedNs) {
                return known->hex;
            }
            if (!m_reading.contains(key)) {
                break;
            }
            if (!abandoned) {
                m_read.wait(&m_mutex);
                continue;
            }
            m_read.wait(&m_mutex, kAbandonedAskedMs);
            lock.unlock();
            const bool given = abandoned();
            lock.relock();
            if (given) {
                return QString();
            }
        }
        m_reading.insert(key);
        lock.unlock();
        QString hex;
        {
            // However the reading ends, the threads waiting for this file go on.
            const auto readingEnds = qScopeGuard([&] {
                QMutexLocker relock(&m_mutex);
                m_reading.remove(key);
                if (!hex.isEmpty()) {
                    m_digests.insert(key, new Digest{size, modifiedNs, hex});
                }
                m_read.wakeAll();
            });
            hex = compute();
        }
        return hex;
    }

private:
    QMutex m_mutex; // covers the members below
    QWaitCondition m_read;
    QCache<QString, Digest> m_digests;
    // Keys whose file a thread is reading.
    QSet<QString> m_reading;
};

DigestCache& digests()
{
    static DigestCache cache;
    return cache;
}

} // namespace

QString cachedFileSha1Hex(const QString& path)
{
    const QFileInfo info(path);
    return digests().digest(QStringLiteral("sha1:") + path, info.size(),
                            info.lastModified().toMSecsSinceEpoch() * 1000000, [&path] { return fileSha1Hex(path); },
                            {});
}

QString cachedFileMd5Hex(QFile& file, const QString& path, const std::function<bool()>& abandoned)
{
    struct stat status = {};
    if (::fstat(file.handle(), &status) != 0) {
        return QString();
    }
    return digests().digest(
        QStringLiteral("md5:") + path, status.st_size,
        qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec,
        [&file, &abandoned] { return fileMd5Hex(file, abandoned); }, abandoned);
}
