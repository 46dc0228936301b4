// DockPaths: the dock's configuration folder under the home folder.
#include "dockpaths.h"

#include <QDir>

namespace DockPaths {

QString configFolder()
{
    return QDir::homePath() + QStringLiteral("/.config/vorlen/vorlen-pairdesk");
}

QString connectSettingFile()
{
    return configFolder() + QStringLiteral("/connect_setting.conf");
}

} // namespace DockPaths
