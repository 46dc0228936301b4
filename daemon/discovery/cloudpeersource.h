// CloudPeerSource: the remote peers of the account's cloud session, reached through n2n tunnels.
#pragma once

#include "remotepeersource.h"

class CloudPeerSource : public RemotePeerSource
{
public:
    void requestDeviceList() override;
    // At most 10 polls 200 ms apart (scaled) for the list asked for.
    bool awaitDeviceList(const TransportStop& stop) override;
    QList<MqttDevice> devices() override;
    bool hasDevice(const QString& hostId) override;
    bool openTunnel(const QString& hostId, QString& url, const TransportStop& stop) override;
    // At most 20 runs of "<ping> -n -c 1 -W 1 <tunnel address>", each given 1,500 ms and started
    // timers/tunnelPingIntervalMs after the one before; fewer when the cloud session ends or stop comes meanwhile,
    // which also ends a run.
    bool reachable(const QString& hostId, const TransportStop& stop) override;
    bool stopPeerN2n(const QString& hostId, const TransportStop& stop) override;
};
