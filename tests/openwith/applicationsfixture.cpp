// ApplicationsFixture: the folders and the settings file that names them.
#include "applicationsfixture.h"

#include "clientsettings.h"
#include "fixturefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

// Lays out a temporary tree of applications folders and gives tests the means to fill it, load
// settings that name it, and ask gio for a default. The folder list built here feeds both the
// settings and the cache path, while the static helpers work from their arguments alone. The MIME
// cache and the group list are only named, not created, so a test writes them itself. A lastFolder
// needs a folderCount of at least 1, because it overwrites an existing item.
ApplicationsFixture::ApplicationsFixture(int folderCount, const QString& lastFolder)
{
    for (int i = 0; i < folderCount; ++i) {
        m_folders.append(m_root.filePath(QStringLiteral("applications%1").arg(i + 1)));
    }
    if (!lastFolder.isEmpty()) {
        m_folders.last() = lastFolder;
    }
    for (const QString& folder : qAsConst(m_folders)) {
        QDir().mkpath(folder);
    }
}

QString ApplicationsFixture::mimeInfoCachePath() const
{
    return folder(0) + QStringLiteral("/mimeinfo.cache");
}

QString ApplicationsFixture::groupListPath() const
{
    return m_root.filePath(QStringLiteral("vorlen/qelu-mimetype.list"));
}

void ApplicationsFixture::useSettings(int rebuildDelayMs) const
{
    // The three paths go in through one arg call, so a "%2" inside the first path is not taken for
    // a marker; the delay then fills "%4".
    ClientSettings::load(
        writeClientSettings(QStringLiteral("[openwith]\n"
                                           "applicationsFolders=%1\n"
                                           "mimeInfoCacheFile=%2\n"
                                           "mimeTypeGroupListFile=%3\n"
                                           "indexRebuildDelayMs=%4\n")
                                .arg(m_folders.join(QLatin1Char(',')), mimeInfoCachePath(), groupListPath())
                                .arg(rebuildDelayMs)));
}

QString ApplicationsFixture::writeEntry(const QString& folder, const QString& fileName, const QStringList& keyLines)
{
    const QString path = folder + QLatin1Char('/') + fileName;
    writeFile(path, QStringLiteral("[Desktop Entry]\n") + keyLines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    return path;
}

bool ApplicationsFixture::writeFile(const QString& path, const QString& text)
{
    // Without the leading "::" the name would resolve to this member instead of the free function.
    return ::writeFile(path, text.toUtf8());
}

QStringList ApplicationsFixture::application(const QString& name, const QString& exec, const QString& mimeTypes)
{
    return {QStringLiteral("Type=Application"), QStringLiteral("Name=") + name, QStringLiteral("Exec=") + exec,
            QStringLiteral("MimeType=") + mimeTypes};
}

QString ApplicationsFixture::gioDefault(const QString& type)
{
    QProcess gio;
    gio.start(QStringLiteral("gio"), {QStringLiteral("mime"), type});
    // This also fails when gio could not be started; the marker text keeps both cases apart from
    // "", which means no default.
    if (!gio.waitForFinished(10000)) {
        return QStringLiteral("<gio did not finish>");
    }
    const QStringList lines = QString::fromUtf8(gio.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        // Matches gio's English wording, so a translated message would end in "".
        if (line.startsWith(QLatin1String("Default application for"))) {
            return line.section(QStringLiteral(": "), -1).trimmed();
        }
    }
    return QString();
}
