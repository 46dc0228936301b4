// FakeRemotePeerSource: answers from the devices set, under one mutex.
#include "fakeremotepeersource.h"

#include <QMutexLocker>

// Plays the cloud's side of peer discovery from memory: a test sets the devices and two switches,
// and the overridden methods read them without waiting or looking at the stop. A request for the
// list only raises a counter, and a request to close a tunnel only notes the host id. The methods
// that touch members hold m_mutex throughout, so the test and the code under test may run on
// different threads.
MqttDevice FakeRemotePeerSource::device(const QString& hostId, const QString& serviceIp, const QString& servicePort)
{
    MqttDevice device;
    device.deviceId = hostId;
    device.deviceName = hostId;
    device.deviceType = QStringLiteral("pc_nexo");
    device.serviceIp = serviceIp;
    device.servicePort = servicePort;
    device.answered = true;
    device.pv = QStringLiteral("13");
    return device;
}

void FakeRemotePeerSource::setDevices(const QList<MqttDevice>& devices)
{
    QMutexLocker lock(&m_mutex);
    m_devices = devices;
}

void FakeRemotePeerSource::setTunnelOpens(bool opens)
{
    QMutexLocker lock(&m_mutex);
    m_tunnelOpens = opens;
}

void FakeRemotePeerSource::setReachable(bool reachable)
{
    QMutexLocker lock(&m_mutex);
    m_reachable = reachable;
}

int FakeRemotePeerSource::listRequests() const
{
    QMutexLocker lock(&m_mutex);
    return m_listRequests;
}

QStringList FakeRemotePeerSource::stoppedPeers() const
{
    QMutexLocker lock(&m_mutex);
    // Returns a copy, so the caller can go through it while other threads add to the original.
    return m_stopped;
}

void FakeRemotePeerSource::requestDeviceList()
{
    QMutexLocker lock(&m_mutex);
    ++m_listRequests;
}

QList<MqttDevice> FakeRemotePeerSource::devices()
{
    QMutexLocker lock(&m_mutex);
    return m_devices;
}

bool FakeRemotePeerSource::hasDevice(const QString& hostId)
{
    QMutexLocker lock(&m_mutex);
    for (const MqttDevice& device : m_devices) {
        if (device.deviceId == hostId) {
            return true;
        }
    }
    return false;
}

bool FakeRemotePeerSource::openTunnel(const QString& hostId, QString& url, const TransportStop&)
{
    QMutexLocker lock(&m_mutex);
    for (const MqttDevice& device : m_devices) {
        // An unknown id, or m_tunnelOpens being false, ends in false with url left as the caller
        // had it.
        if (device.deviceId == hostId && m_tunnelOpens) {
            // The form of arg with two texts fills both markers in one pass, so a serviceIp that
            // itself contains "%2" is kept as it is.
            url = QStringLiteral("https://%1:%2").arg(device.serviceIp, device.servicePort);
            return true;
        }
    }
    return false;
}

bool FakeRemotePeerSource::reachable(const QString&, const TransportStop&)
{
    QMutexLocker lock(&m_mutex);
    // One switch for all hosts: an id that is not in m_devices gets the same answer.
    return m_reachable;
}

bool FakeRemotePeerSource::stopPeerN2n(const QString& hostId, const TransportStop&)
{
    QMutexLocker lock(&m_mutex);
    // Neither looked up nor merged, so two calls for one host give two entries. The device stays
    // listed and its tunnel can be opened again.
    m_stopped.append(hostId);
    return true;
}
