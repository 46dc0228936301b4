// DeviceMap: a map under one mutex that mirrors its ids into AccountDevices.
#include "devicemap.h"

#include "utils/accountdevices.h"

#include <QSet>

// Keeps the device records behind one mutex, held for the whole of each operation, and hands out
// copies, so a reader's record may be out of date but never half changed. Only update() exposes a
// stored record, to a callback that edits it in place. Replacing the records also passes their ids
// on before the mutex is released, so the two lists change in the same order.
QMap<QString, MqttDevice> DeviceMap::snapshot() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_devices;
}

void DeviceMap::replace(const QMap<QString, MqttDevice>& devices)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_devices = devices;
    // Lock order: this map's mutex, then the account devices' one; never the other way.
    const QStringList ids = devices.keys();
    AccountDevices::instance().replace(QSet<QString>(ids.begin(), ids.end()));
}

void DeviceMap::clear()
{
    // Going through replace() empties the account devices' ids too.
    replace({});
}

bool DeviceMap::contains(const QString& deviceId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_devices.contains(deviceId);
}

MqttDevice DeviceMap::value(const QString& deviceId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_devices.value(deviceId);
}

bool DeviceMap::update(const QString& deviceId, const std::function<void(MqttDevice&)>& change)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_devices.find(deviceId);
    if (found == m_devices.end()) {
        return false;
    }
    // The mutex isn't recursive, so a change that calls back into this map would deadlock.
    change(*found);
    return true;
}

bool DeviceMap::allAnswered() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const MqttDevice& device : m_devices) {
        if (!device.answered) {
            return false;
        }
    }
    return true;
}
