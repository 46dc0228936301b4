// Readers of the desktop's state: account user name, discovery settings, pre-release switch.
#pragma once

#include <QString>

// The account user name as the account service reports it; the last known one when it doesn't answer in time.
QString accountUserName();
// LAN discoverability 0, 1 or 2 from "connect_setting.conf", re-read on every call; the last value while the
// file is missing or holds a value out of range.
int lanDiscovered();
// Remote discoverability 0 or 1, read like lanDiscovered().
int wanDiscovered();
// Whether a line of the environment file that is not a comment names "VORLENID_PRE=".
bool isPreRelease();
