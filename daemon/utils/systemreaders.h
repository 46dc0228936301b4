// Readers of the desktop's state: account user name, discovery settings, pre-release switch.
#pragma once

#include <QString>

// The account user name as the account service reports it; the last known one when it doesn't answer.
QString accountUserName();
// LAN discoverability 0, 1 or 2 from "connect_setting.conf", re-read on every call.
int lanDiscovered();
// Whether the environment file names "VORLENID_PRE=".
bool isPreRelease();
