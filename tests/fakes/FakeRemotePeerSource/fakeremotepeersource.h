// FakeRemotePeerSource: the cloud's peers as a test sets them; tunnels open to "https://<serviceIp>:<servicePort>".
#pragma once

#include "discovery/remotepeersource.h"

#include <QMutex>
#include <QStringList>

class FakeRemotePeerSource : public RemotePeerSource
{
public:
    // A device of the cloud's list that has answered (pv "13").
    static MqttDevice device(const QString& hostId, const QString& serviceIp, const QString& servicePort);

    void setDevices(const QList<MqttDevice>& devices);
    // Whether tunnels open and whether their peers answer through them; both by default.
    void setTunnelOpens(bool opens);
    void setReachable(bool reachable);

    int listRequests() const;
    // Host ids asked to close their tunnel, in call order.
    QStringList stoppedPeers() const;

    void requestDeviceList() override;
    // The list is there at once.
    bool awaitDeviceList(const TransportStop&) override { return true; }
    QList<MqttDevice> devices() override;
    bool hasDevice(const QString& hostId) override;
    bool openTunnel(const QString& hostId, QString& url, const TransportStop& stop) override;
    bool reachable(const QString& hostId, const TransportStop& stop) override;
    bool stopPeerN2n(const QString& hostId, const TransportStop& stop) override;

private:
    mutable QMutex m_mutex; // covers every field below
    QList<MqttDevice> m_devices;
    bool m_tunnelOpens = true;
    bool m_reachable = true;
    int m_listRequests = 0;
    QStringList m_stopped;
};
