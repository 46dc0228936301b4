// CloudPeerSource: the cloud session's device list, tunnel negotiation and a ping through the tunnel.
#include "cloudpeersource.h"

#include "mqttthread.h"
#include "mqttthread_p.h"
#include "utils/daemonsettings.h"

#include <QDebug>
#include <QProcess>

#include <chrono>
#include <cmath>
#include <thread>

namespace {

constexpr int kListPolls = 10;
constexpr int kListPollMs = 200;
constexpr int kPingAttempts = 20;
constexpr int kPingWaitMs = 1500;

// One ping through the tunnel: it answered when ping succeeded or printed a reply's time-to-live.
bool pingOnce(const QString& address)
{
    QProcess ping;
    ping.setProcessChannelMode(QProcess::MergedChannels);
    ping.start(DaemonSettings::instance().pingProgram(),
               {QStringLiteral("-n"), QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-W"),
                QStringLiteral("1"), address});
    if (!ping.waitForFinished(kPingWaitMs)) {
        ping.kill();
        ping.waitForFinished();
        return false;
    }
    const QByteArray output = ping.readAll();
    return (ping.exitStatus() == QProcess::NormalExit && ping.exitCode() == 0) || output.contains("ttl=") ||
           output.contains("TTL=");
}

} // namespace

void CloudPeerSource::requestDeviceList()
{
    MqttThread::devListRequested = true;
}

QList<MqttDevice> CloudPeerSource::devices(bool waitForRefresh)
{
    if (waitForRefresh) {
        const auto pause =
            std::chrono::milliseconds(std::lround(kListPollMs * DaemonSettings::instance().n2nWaitScale()));
        for (int poll = 1;; ++poll) {
            if (!MqttThread::running) {
                return {};
            }
            if (MqttThread::devListDone) {
                break;
            }
            std::this_thread::sleep_for(pause);
            if (poll == kListPolls) {
                qInfo() << "n2n search time out;";
                return {};
            }
        }
    }
    return MqttThread::deviceMapSnapshot().values();
}

bool CloudPeerSource::hasDevice(const QString& hostId)
{
    return MqttThread::deviceMap.contains(hostId);
}

bool CloudPeerSource::openTunnel(const QString& hostId, QString& url)
{
    if (!MqttThread::n2nStart(hostId)) {
        return false;
    }
    const MqttDevice device = MqttThread::deviceMap.value(hostId);
    url = QStringLiteral("https://%1:%2").arg(device.serviceIp, device.servicePort);
    return true;
}

bool CloudPeerSource::reachable(const QString& hostId)
{
    const QString address = MqttThread::deviceMap.value(hostId).serviceIp;
    // Only an address reaches ping's argument list.
    if (isIpv4Text(address)) {
        for (int attempt = 0; attempt < kPingAttempts; ++attempt) {
            if (pingOnce(address)) {
                return true;
            }
        }
    }
    qInfo() << "can not ping the n2n dev;";
    return false;
}

bool CloudPeerSource::stopPeerN2n(const QString& hostId)
{
    return hasDevice(hostId) && MqttThread::n2nStop(hostId);
}
