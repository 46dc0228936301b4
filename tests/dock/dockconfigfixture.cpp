// DockConfigFixture: files under the test HOME's dock configuration folder.
#include "dockconfigfixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/stat.h>

namespace DockConfigFixture {

QString folder()
{
    // homePath() follows HOME at each call, so a test that switches HOME gets the new path without
    // any reset.
    return QDir::homePath() + QStringLiteral("/.config/vorlen/vorlen-pairdesk");
}

QString daemonConfigPath()
{
    return folder() + QStringLiteral("/daemon-config.conf");
}

bool clear()
{
    const QFileInfo info(folder());
    if (info.isDir()) {
        return QDir(folder()).removeRecursively();
    }
    // Reached when the path is no directory: a missing path counts as cleared, and a plain file
    // there is removed.
    return !info.exists() || QFile::remove(folder());
}

bool write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // The folder comes first, since open() makes no missing directories. Truncating rewrites an
    // existing file in place and keeps its inode.
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

QByteArray read(const QString& path)
{
    QFile file(path);
    // A missing file and an empty one both give an empty array; inode() tells them apart.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString jq(const QString& filter, const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("jq"), {QStringLiteral("-c"), filter, path});
    // A jq that cannot be started fails here too, as does one still running after 10 s.
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return QString();
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString iniValue(const QString& path, const QString& key)
{
    QString value = QStringLiteral("<absent>");
    for (const QByteArray& line : read(path).split('\n')) {
        if (line.startsWith(key.toUtf8() + '=')) {
            // Later matches overwrite earlier ones. For "lan_discovered=2" the key's 14 characters
            // and the "=" are cut off, which leaves "2".
            value = QString::fromUtf8(line.mid(key.size() + 1));
        }
    }
    return value;
}

quint64 inode(const QString& path)
{
    struct stat status = {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? quint64(status.st_ino) : 0;
}

} // namespace DockConfigFixture
