// The desktop's network daemon as the pairing dialog asks it: the active connection, by a blocking call.
#pragma once

#include <QString>

#include <optional>

// GetActiveConnectionInfo of "com.vorlen.daemon.Network": "null" when nothing is connected, otherwise a JSON
// text of the active connection. std::nullopt when the call failed or did not answer within
// ClientSettings::networkQueryTimeoutMs, or the answer was not a string.
std::optional<QString> activeConnectionInfo();

// The Wi-Fi network's name in such an answer: empty for "null", a wired connection, a text that is no JSON
// object and an absent or empty "Ssid".
QString wifiNameOf(const QString& connectionInfo);
