// The daemon's file paths.
#include "paths.h"

#include <QDir>
#include <QStandardPaths>

QString configFilePath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QDir().mkpath(folder);
    return folder + QStringLiteral("/qorv-config.conf");
}

QString dataFolderPath()
{
    const QString folder = QDir::homePath() + QStringLiteral("/.local/share/vorlen/vorlen-pairdesk/");
    QDir().mkpath(folder);
    return folder;
}
