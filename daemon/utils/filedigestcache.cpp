// cachedFileSha1Hex, cachedFileMd5Hex: a small cache of file digests keyed by kind, path, size and modification
// time.
#include "filedigestcache.h"

#include "crypto.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <sys/stat.h>

#include <functional>

namespace {

struct Digest
{
    qint64 size = -1;
    qint64 modifiedNs = 0;
    QString hex;
};

// Digests beyond this are dropped all at once; resumes and the phone's checks concern few files at a time.
constexpr int kMaxEntries = 64;

QMutex cacheMutex; // covers cache
QHash<QString, Digest> cache;

// The digest under key, computed again (outside the lock: the whole file is read) when size or time changed.
QString cachedDigest(const QString& key, qint64 size, qint64 modifiedNs, const std::function<QString()>& compute)
{
    {
        QMutexLocker lock(&cacheMutex);
        const Digest known = cache.value(key);
        if (known.size == size && known.modifiedNs == modifiedNs && !known.hex.isEmpty()) {
            return known.hex;
        }
    }
    const QString hex = compute();
    if (!hex.isEmpty()) {
        QMutexLocker lock(&cacheMutex);
        if (cache.size() >= kMaxEntries) {
            cache.clear();
        }
        cache.insert(key, {size, modifiedNs, hex});
    }
    return hex;
}

} // namespace

QString cachedFileSha1Hex(const QString& path)
{
    const QFileInfo info(path);
    return cachedDigest(QStringLiteral("sha1:") + path, info.size(), info.lastModified().toMSecsSinceEpoch() * 1000000,
                        [&path] { return fileSha1Hex(path); });
}

QString cachedFileMd5Hex(QFile& file, const QString& path)
{
    struct stat status = {};
    if (::fstat(file.handle(), &status) != 0) {
        return QString();
    }
    return cachedDigest(QStringLiteral("md5:") + path, status.st_size,
                        qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec,
                        [&file] { return fileMd5Hex(file); });
}
