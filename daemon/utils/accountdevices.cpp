// AccountDevices: one list per process, empty until the cloud session answers.
#include "accountdevices.h"

AccountDevices& AccountDevices::instance()
{
    static AccountDevices devices;
    return devices;
}

void AccountDevices::replace(const QSet<QString>& deviceIds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_deviceIds = deviceIds;
}

bool AccountDevices::contains(const QString& deviceId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !deviceId.isEmpty() && m_deviceIds.contains(deviceId);
}
