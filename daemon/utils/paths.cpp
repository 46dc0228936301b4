// The daemon's file paths and the receive folder's name.
#include "paths.h"

#include "processvalues_p.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <climits>

namespace {

constexpr int kPhoneNameLength = 90;

QString createdFolder(const QString& folder)
{
    QDir().mkpath(folder);
    return folder;
}

// The name without "/", NUL and control characters; empty when only "", "." or ".." is left.
QString cleanedName(const QString& name)
{
    QString cleaned;
    cleaned.reserve(name.size());
    for (const QChar ch : name) {
        if (ch != QLatin1Char('/') && ch.category() != QChar::Other_Control) {
            cleaned.append(ch);
        }
    }
    return isPlainFileName(cleaned) ? cleaned : QString();
}

void chopLastCharacter(QString& name)
{
    const int size = name.size();
    const bool pair = size >= 2 && name.at(size - 1).isLowSurrogate() && name.at(size - 2).isHighSurrogate();
    name.chop(pair ? 2 : 1);
}

// Cut to the length limit and to what the file system takes as one name, never inside a surrogate pair.
QString cutName(QString name)
{
    if (name.size() > kPhoneNameLength) {
        name.truncate(name.at(kPhoneNameLength - 1).isHighSurrogate() ? kPhoneNameLength - 1 : kPhoneNameLength);
    }
    while (QFile::encodeName(name).size() > NAME_MAX) {
        chopLastCharacter(name);
    }
    return name;
}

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
    if (!isPlainFileName(name)) {
        qInfo() << "cachePath: refused folder name" << name;
        return QString();
    }
    return createdFolder(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QLatin1Char('/') + name);
}

QString downloadPath()
{
    const QString downloads = QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    const QString phoneName = readValue(&ProcessValues::phoneName);
    const QString folder = phoneName.isEmpty() ? downloads : QDir::cleanPath(downloads + QLatin1Char('/') + phoneName);
    if (!isInside(downloads, folder)) {
        qInfo() << "downloadPath: phone name leaves the download folder";
        return createdFolder(downloads);
    }
    return createdFolder(folder);
}

void setPhoneName(const QString& name, const QString& fallback)
{
    QString usable = cleanedName(name);
    if (usable.isEmpty()) {
        usable = cleanedName(fallback);
    }
    if (usable.isEmpty()) {
        usable = QStringLiteral("Phone");
    }
    if (usable.startsWith(QLatin1Char('.'))) {
        usable[0] = QLatin1Char('_');
    }
    writeValue(&ProcessValues::phoneName, cutName(usable));
    downloadPath();
}
