// Where the dock keeps its configuration files: "$HOME/.config/vorlen/vorlen-pairdesk/".
#pragma once

#include <QString>

namespace DockPaths {

// The folder, without a trailing "/".
QString configFolder();
// "connect_setting.conf": the discovery settings that the daemon re-reads on every use.
QString connectSettingFile();

} // namespace DockPaths
