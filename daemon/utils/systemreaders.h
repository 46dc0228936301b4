// Readers of the desktop's state: account user name, discovery settings, pre-release switch, small system files.
#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// The account user name as the account service reports it; the last known one when it doesn't answer in time.
QString accountUserName();
// LAN discoverability 0, 1 or 2 from "connect_setting.conf", re-read on every call; the last value while the
// file is missing or holds a value out of range.
int lanDiscovered();
// Remote discoverability 0 or 1, read like lanDiscovered().
int wanDiscovered();
// Whether a line of the environment file that is not a comment names "VORLENID_PRE=".
bool isPreRelease();

// The text of a file, decoded as UTF-8 up to a first NUL byte and trimmed; "" when it cannot be read.
QString readFileText(const QString& path);

// A D-Bus a{sv} value as a map; nothing when it holds anything else.
std::optional<QVariantMap> busVariantMap(const QVariant& value);
