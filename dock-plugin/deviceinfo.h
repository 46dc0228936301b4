// DeviceInfo: one computer or phone that fast transfer can send to, as the daemon's device list names it.
#pragma once

#include <QList>
#include <QString>

#include <optional>

struct DeviceInfo
{
    QString devHostId;          // identity of the device, the target of an offer
    QString devName;            // name the device announces; shown as plain text
    QString devType;            // "pc_nexo" for a computer, anything else a phone
    QString devHostName;        // the device's base address, "https://<ip>:<port>"
    bool n2nConnection = false; // reached through the remote tunnel
};

// The devices of the daemon's JSON device list, in array order; std::nullopt when the text is not JSON.
std::optional<QList<DeviceInfo>> parseDeviceList(const QString& json);
