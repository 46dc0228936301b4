// DeviceInfo: decoding of the daemon's device list.
#include "deviceinfo.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

std::optional<QList<DeviceInfo>> parseDeviceList(const QString& json)
{
    // Names come from the network in any script: decoded as UTF-8 whatever the locale's encoding.
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    if (document.isNull()) {
        return std::nullopt;
    }
    QList<DeviceInfo> devices;
    for (const QJsonValue& element : document.array()) {
        const QJsonObject device = element.toObject();
        devices.append(
            {device.value(QLatin1String("devHostId")).toString(), device.value(QLatin1String("devName")).toString(),
             device.value(QLatin1String("devType")).toString(), device.value(QLatin1String("devHostName")).toString(),
             device.value(QLatin1String("n2nConnection")).toBool()});
    }
    return devices;
}
