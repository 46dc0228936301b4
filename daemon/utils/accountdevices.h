// AccountDevices: the devices of the cloud session's device list, the proof that a peer belongs to the desktop's own
// account (a user name sent by the peer proves nothing).
#pragma once

#include <QSet>
#include <QString>

#include <mutex>

class AccountDevices
{
public:
    static AccountDevices& instance();

    // Replaces the list with the ids of the last device-list answer.
    void replace(const QSet<QString>& deviceIds);
    // Whether the id is listed; never for an empty id.
    bool contains(const QString& deviceId) const;

private:
    mutable std::mutex m_mutex; // covers m_deviceIds
    QSet<QString> m_deviceIds;
};
