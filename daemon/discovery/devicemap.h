// DeviceMap: the account's devices by device id, shared by the cloud session's threads and its callers.
#pragma once

#include "mqttdevice.h"

#include <QMap>
#include <QString>

#include <functional>
#include <mutex>

// Every read, copy and write takes the map's mutex.
class DeviceMap
{
public:
    // A copy of every record, in device-id order.
    QMap<QString, MqttDevice> snapshot() const;
    // Replaces every record; the ids also become the process's list of account devices.
    void replace(const QMap<QString, MqttDevice>& devices);
    void clear();
    bool contains(const QString& deviceId) const;
    // The record of the id; a new one when there is none.
    MqttDevice value(const QString& deviceId) const;
    // Applies change to the record of the id under the mutex (change must not block); false, changing nothing,
    // when there is none.
    bool update(const QString& deviceId, const std::function<void(MqttDevice&)>& change);
    // Whether every record has answered; true for an empty map.
    bool allAnswered() const;

private:
    mutable std::mutex m_mutex; // covers m_devices
    QMap<QString, MqttDevice> m_devices;
};
