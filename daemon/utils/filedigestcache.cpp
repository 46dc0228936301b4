// cachedFileSha1Hex: a small cache of file digests keyed by path, size and modification time.
#include "filedigestcache.h"

#include "crypto.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

namespace {

struct Digest
{
    qint64 size = -1;
    qint64 modifiedMs = 0;
    QString sha1;
};

// Digests beyond this are dropped all at once; resumes concern few files at a time.
constexpr int kMaxEntries = 64;

QMutex cacheMutex; // covers cache
QHash<QString, Digest> cache;

} // namespace

QString cachedFileSha1Hex(const QString& path)
{
    const QFileInfo info(path);
    const qint64 size = info.size();
    const qint64 modifiedMs = info.lastModified().toMSecsSinceEpoch();
    {
        QMutexLocker lock(&cacheMutex);
        const Digest known = cache.value(path);
        if (known.size == size && known.modifiedMs == modifiedMs && !known.sha1.isEmpty()) {
            return known.sha1;
        }
    }
    // The whole file is read outside the lock.
    const QString sha1 = fileSha1Hex(path);
    if (!sha1.isEmpty()) {
        QMutexLocker lock(&cacheMutex);
        if (cache.size() >= kMaxEntries) {
            cache.clear();
        }
        cache.insert(path, {size, modifiedMs, sha1});
    }
    return sha1;
}
