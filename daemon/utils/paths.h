// The daemon's file paths; each function creates its folder when missing.
#pragma once

#include <QString>

// "<per-application configuration folder>/qorv-config.conf"
QString configFilePath();
// "$HOME/.local/share/vorlen/vorlen-pairdesk/": the stores' databases.
QString dataFolderPath();
