// The daemon's file paths and the receive folder's name.
#include "paths.h"

#include "logtext.h"
#include "phonename.h"
#include "processvalues_p.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <climits>

namespace {

// Builds the paths the daemon works with and checks the names that become part of them. The folder
// getters pass their result through createdFolder(), which returns the path whether or not
// mkpath() succeeded, so a failure shows only when the path is used. Names from outside are
// reduced to one path component before they are joined to a folder. setPhoneName() stores the name
// in the shared process values, and downloadPath() reads it back on each call, so the receive
// folder follows the last name accepted.
QString createdFolder(const QString& folder)
{
    QDir().mkpath(folder);
    return folder;
}

// NUL is a control character too.
QString withoutControlCharacters(const QString& name)
{
    QString cleaned;
    cleaned.reserve(name.size());
    for (const QChar ch : name) {
        if (ch.category() != QChar::Other_Control) {
            cleaned.append(ch);
        }
    }
    return cleaned;
}

// Compares text only, so callers clean or canonicalise both paths first. The added "/" keeps
// "/home/a/Downloads2" from counting as inside "/home/a/Downloads".
bool isInside(const QString& folder, const QString& path)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

} // namespace

bool isPlainFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar::Null);
}

QString plainFileName(const QString& name)
{
    const QString cleaned = receivedFileName(name);
    return cleaned.isEmpty() ? QStringLiteral("file") : cleaned;
}

QString receivedFileName(const QString& name)
{
    // Without a "/" lastIndexOf() gives -1, so mid(0) keeps the whole name; "a/b/" leaves nothing.
    // Control characters go before the check because removing one can turn a harmless-looking name
    // into "..".
    const QString cleaned = withoutControlCharacters(name.mid(name.lastIndexOf(QLatin1Char('/')) + 1));
    return isPlainFileName(cleaned) ? cleaned : QString();
}

bool entryExists(const QString& path)
{
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one, hence the second test.
    return info.exists() || info.isSymLink();
}

// A character takes a byte at least: the length counts first, so that a path far too long is not encoded whole.
bool withinPathLimits(const QString& path)
{
    if (path.size() >= PATH_MAX) {
        return false;
    }
    const QByteArray encoded = QFile::encodeName(path);
    // PATH_MAX counts the terminating NUL, so a path of exactly that length is already too long;
    // NAME_MAX does not, so a component may reach it.
    if (encoded.size() >= PATH_MAX) {
        return false;
    }
    for (const QByteArray& component : encoded.split('/')) {
        if (component.size() > NAME_MAX) {
            return false;
        }
    }
    return true;
}

bool withinNameLimit(const QString& name)
{
    return name.size() <= NAME_MAX && QFile::encodeName(name).size() <= NAME_MAX;
}

QString configFilePath()
{
    return createdFolder(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)) +
           QStringLiteral("/qorv-config.conf");
}

QString dataFolderPath()
{
    return createdFolder(QDir::homePath() + QStringLiteral("/.local/share/vorlen/vorlen-pairdesk/"));
}

QString cachePath(const QString& name)
{
    // Checked before joining, since ".." would otherwise create and return the cache folder's
    // parent.
    if (!isPlainFileName(name)) {
        qCWarning(daemonLog) << "cachePath: refused folder name" << name;
        return QString();
    }
    return createdFolder(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QLatin1Char('/') + name);
}

QString downloadPath()
{
    const QString downloads = QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    const QString phoneName = readValue(&ProcessValues::phoneName);
    // cleanPath() resolves ".." in the text without following links, so a stored name of ".."
    // becomes the parent folder and fails the isInside() test below.
    const QString folder = phoneName.isEmpty() ? downloads : QDir::cleanPath(downloads + QLatin1Char('/') + phoneName);
    if (!isInside(downloads, folder)) {
        qInfo() << "downloadPath: phone name leaves the download folder";
        return createdFolder(downloads);
    }
    return createdFolder(folder);
}

bool setPhoneName(const QString& name, const QString& fallback)
{
    // The plug-ins name the receive folder with the same filter.
    const QString phoneName = filterPhoneName(name, fallback);
    const QString downloads = QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    const QString folder = downloads + QLatin1Char('/') + phoneName;
    // The folder must exist before the next step: canonicalFilePath() returns an empty string for
    // a missing path, which is then refused.
    QDir().mkpath(folder);
    const QString resolved = QFileInfo(folder).canonicalFilePath();
    const QString resolvedDownloads = QFileInfo(downloads).canonicalFilePath();
    // Links are resolved by now, so an entry that links out of the download folder is refused. The
    // download folder itself is refused too: the phone must get a folder below it.
    if (resolved.isEmpty() || resolvedDownloads.isEmpty() || !isInside(resolvedDownloads, resolved) ||
        resolved == resolvedDownloads) {
        qInfo() << "setPhoneName: the receive folder does not resolve inside the download folder";
        return false;
    }
    writeValue(&ProcessValues::phoneName, phoneName);
    return true;
}
