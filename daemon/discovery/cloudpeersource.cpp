// CloudPeerSource: the cloud session's device list, tunnel negotiation and a ping through the tunnel.
#include "cloudpeersource.h"

#include "mqttthread.h"
#include "mqttthread_p.h"
#include "utils/daemonsettings.h"
#include "utils/transportstop.h"

#include <QDebug>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

constexpr int kListPolls = 10;
constexpr int kListPollMs = 200;
constexpr int kPingAttempts = 20;
constexpr auto kPauseStep = std::chrono::milliseconds(100);

// One ping through the tunnel: it answered when ping succeeded or printed a reply's time-to-live. The stop ends
// the run: a finished process cannot be waited on together with the stop, so it is asked between short waits.
bool pingOnce(const QString& address, const TransportStop& stop)
{
    QProcess ping;
    ping.setProcessChannelMode(QProcess::MergedChannels);
    ping.start(DaemonSettings::instance().pingProgram(),
               {QStringLiteral("-n"), QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-W"),
                QStringLiteral("1"), address});
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(DaemonSettings::instance().tunnelPingWaitMs());
    bool finished = false;
    while (!finished && !stop.stopped()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        finished = ping.waitForFinished(int(std::min(left, kPauseStep).count()));
    }
    if (!finished) {
        ping.kill();
        ping.waitForFinished();
        return false;
    }
    const QByteArray output = ping.readAll();
    return (ping.exitStatus() == QProcess::NormalExit && ping.exitCode() == 0) || output.contains("ttl=") ||
           output.contains("TTL=");
}

// Pauses until deadline; false when the cloud session ends meanwhile, which ends the tunnel's negotiation too, or
// when stop comes.
bool pauseUntil(std::chrono::steady_clock::time_point deadline, const TransportStop& stop)
{
    for (;;) {
        if (!MqttThread::running) {
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return true;
        }
        const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - now);
        if (!stop.pause(std::min<std::chrono::microseconds>(left, kPauseStep))) {
            return false;
        }
    }
}

} // namespace

void CloudPeerSource::requestDeviceList()
{
    MqttThread::devListRequested = true;
}

bool CloudPeerSource::awaitDeviceList(const TransportStop& stop)
{
    const auto pause = std::chrono::milliseconds(std::lround(kListPollMs * DaemonSettings::instance().n2nWaitScale()));
    for (int poll = 1;; ++poll) {
        if (!MqttThread::running) {
            return false;
        }
        if (MqttThread::devListDone) {
            return true;
        }
        if (!stop.pause(pause)) {
            return false;
        }
        if (poll == kListPolls) {
            qInfo() << "n2n search time out;";
            return false;
        }
    }
}

QList<MqttDevice> CloudPeerSource::devices()
{
    return MqttThread::deviceMapSnapshot().values();
}

bool CloudPeerSource::hasDevice(const QString& hostId)
{
    return MqttThread::deviceMap.contains(hostId);
}

bool CloudPeerSource::openTunnel(const QString& hostId, QString& url, const TransportStop& stop)
{
    if (!MqttThread::n2nStart(hostId, stop)) {
        return false;
    }
    const MqttDevice device = MqttThread::deviceMap.value(hostId);
    url = QStringLiteral("https://%1:%2").arg(device.serviceIp, device.servicePort);
    return true;
}

bool CloudPeerSource::reachable(const QString& hostId, const TransportStop& stop)
{
    const QString address = MqttThread::deviceMap.value(hostId).serviceIp;
    // Only an address reaches ping's argument list. Without a route (the edge has not yet given the tunnel device
    // its address) a ping fails at once: the attempts keep their interval so that the edge has time to raise it.
    if (isIpv4Text(address)) {
        const auto interval = std::chrono::milliseconds(DaemonSettings::instance().tunnelPingIntervalMs());
        for (int attempt = 1; attempt <= kPingAttempts; ++attempt) {
            const auto started = std::chrono::steady_clock::now();
            if (pingOnce(address, stop)) {
                return true;
            }
            if (attempt < kPingAttempts && !pauseUntil(started + interval, stop)) {
                break;
            }
        }
    }
    qInfo() << "can not ping the n2n dev;";
    return false;
}

bool CloudPeerSource::stopPeerN2n(const QString& hostId, const TransportStop& stop)
{
    return hasDevice(hostId) && MqttThread::n2nStop(hostId, stop);
}
