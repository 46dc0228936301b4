// RemotePeerSource: the peers that the account's cloud lists and that only an n2n tunnel reaches.
#pragma once

#include "mqttdevice.h"

#include <QList>
#include <QString>

class TransportStop;

class RemotePeerSource
{
public:
    virtual ~RemotePeerSource() = default;

    // Asks the cloud for a fresh device list; called before the LAN query so both run together.
    virtual void requestDeviceList() = 0;
    // Waits for the list asked for by requestDeviceList; false when none comes: no session, a stop, or a list that
    // never completes ("n2n search time out;").
    virtual bool awaitDeviceList(const TransportStop& stop) = 0;
    // The cloud's devices in device-id order.
    virtual QList<MqttDevice> devices() = 0;
    // Whether the cloud's device list holds the device.
    virtual bool hasDevice(const QString& hostId) = 0;
    // Negotiates the tunnel to the device; on success url is its base URL through the tunnel. The stop ends the
    // waits for the peer's answers, and so do those of the calls below.
    virtual bool openTunnel(const QString& hostId, QString& url, const TransportStop& stop) = 0;
    // Whether the device answers through its tunnel ("can not ping the n2n dev;" when it never does).
    virtual bool reachable(const QString& hostId, const TransportStop& stop) = 0;
    // Asks the device to close its tunnel; false when the device list doesn't hold it.
    virtual bool stopPeerN2n(const QString& hostId, const TransportStop& stop) = 0;
};
