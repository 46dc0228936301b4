// PhoneCache: where the cache lies and how its folders are made.
#include "phonecache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <sys/stat.h>

// Names the cache root, makes folders that only their owner can open, and tests containment on
// cleaned path text alone.
QString PhoneCache::root()
{
    return QDir::homePath() + QStringLiteral("/.cache/devuzadodedoduduve");
}

bool PhoneCache::makePrivateFolder(const QString& path)
{
    const QString target = QDir::cleanPath(path);
    QStringList missing;
    for (QString level = target; !QFileInfo::exists(level); level = QFileInfo(level).path()) {
        missing.prepend(level);
    }
    for (const QString& folder : qAsConst(missing)) {
        // Another process may make the folder after the check above; a plain file in its place
        // fails the last test.
        if (::mkdir(QFile::encodeName(folder).constData(), S_IRWXU) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return QFileInfo(target).isDir();
}

bool PhoneCache::liesBelow(const QString& path, const QString& folder)
{
    // The slash keeps "/a/bc" from counting as below "/a/b".
    return QDir::cleanPath(path).startsWith(QDir::cleanPath(folder) + QLatin1Char('/'));
}
