// RoTransService: keeping the session with the paired phone: the heartbeat, echo and interrupt both ways, the
// phone's exit notice and the mDNS search for the phone.
#include "rotransservice.h"

#include "httpstatus.h"
#include "resultcodes.h"
#include "transferresultof.h"
#include "utils/daemonsettings.h"
#include "utils/logtext.h"

#include <QDebug>
#include <QTimer>

namespace {

// The third failed beat in a row loses the phone.
constexpr int kMissesToLose = 3;
// Bounds the search: ten queries, each lasting up to the configured query time, then the caller
// gets an empty address.
constexpr int kSearchTries = 10;

// Sets the connect time-out only; the other fields keep the defaults of ClientTimeouts.
ClientTimeouts connectTimeout()
{
    ClientTimeouts timeouts;
    timeouts.connect = std::chrono::milliseconds(DaemonSettings::instance().phoneConnectTimeoutMs());
    return timeouts;
}

} // namespace

// Keeps the order of the announcements. A device with port 0 or another host id is skipped, and a
// given peer address has to match exactly, while an empty one admits any address.
QStringList RoTransService::phoneAddresses(const QList<AnnouncedDevice>& devices, const QString& hostId,
                                           const QString& peerAddress)
{
    QStringList addresses;
    for (const AnnouncedDevice& device : devices) {
        if (device.port != 0 && device.hostId == hostId && (peerAddress.isEmpty() || device.address == peerAddress)) {
            addresses.append(QStringLiteral("https://%1:%2").arg(device.address).arg(device.port));
        }
    }
    return addresses;
}

void RoTransService::setHeartbeat(bool on)
{
    if (!m_heartbeatTimer) {
        // Created on first use as a child of this object, so the first call has to come from this
        // object's own thread.
        m_heartbeatTimer = new QTimer(this);
        m_heartbeatTimer->setInterval(DaemonSettings::instance().heartbeatIntervalMs());
        connect(m_heartbeatTimer, &QTimer::timeout, this, &RoTransService::heartbeatTask);
    }
    if (on) {
        // Failures of an earlier session do not count against this one.
        m_heartbeatMisses = 0;
        // Tells late beats apart: one sent in session 4 and answered after a restart arrives in
        // applyBeat with 4 while the counter stands at 5, and is dropped.
        ++m_heartbeatSession;
        m_heartbeatTimer->start();
        qInfo() << "heartbeat start;";
    } else {
        m_heartbeatTimer->stop();
        qInfo() << "heartbeat stop;";
    }
    m_heartbeatActive = on;
}

void RoTransService::heartbeatTask()
{
    // A running job stands in for the beat, and beats begin once the phone is matched.
    if (m_busyCount >= 1 || !m_fileService->checkMatched() || !isServing()) {
        return;
    }
    // One beat at a time. Assigning a new future over a running std::async one would block the
    // timer's thread until the old request ended.
    if (m_beat.valid() && m_beat.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        return;
    }
    // The request may take its time-outs; the main thread only learns its outcome.
    const quint64 session = m_heartbeatSession;
    // The new thread uses this object, so joinHeartbeat has to be called before the object goes
    // away.
    m_beat = std::async(std::launch::async, [this, session] {
        const std::chrono::milliseconds timeout(DaemonSettings::instance().heartbeatTimeoutMs());
        const RequestOutcome outcome = getFromPhone("/heartbeat", {timeout, timeout, timeout});
        // Queued, so that applyBeat runs in the thread of this object, as heartbeatTask does, and
        // not in that of the request.
        QMetaObject::invokeMethod(
            this, [this, session, outcome] { applyBeat(session, outcome); }, Qt::QueuedConnection);
    });
}

void RoTransService::applyBeat(quint64 session, const RequestOutcome& outcome)
{
    if (session != m_heartbeatSession || !m_heartbeatActive) {
        return;
    }
    if (outcome.code == 0) {
        m_heartbeatMisses = 0;
        return;
    }
    if (outcome.isRefusal()) {
        qCWarning(daemonLog).noquote() << "http error code: " + QString::number(outcome.code) << outcome.info;
    }
    // Failures one and two return here; the third makes the count 3 and reports the loss. A good
    // beat in between starts the count again from 0.
    if (++m_heartbeatMisses < kMissesToLose) {
        return;
    }
    qInfo() << "lose heartbeat";
    // The timer is not stopped here, so without the reset each further miss would report the loss
    // again.
    m_heartbeatMisses = 0;
    emit sigTransferResult(transferResultOf(ResultCode::HeartbeatLost), 0);
    emit sigInterruptResult(TaskResult(), 0);
}

// Waits for the request only; an outcome it has queued may still arrive afterwards and is then
// judged by applyBeat. With no beat ever sent there is nothing to wait for.
void RoTransService::joinHeartbeat()
{
    if (m_beat.valid()) {
        m_beat.wait();
    }
}

// Called from the heartbeat's thread as well as by the echo and interrupt jobs, so headers and
// client stay local to each call.
RequestOutcome RoTransService::getFromPhone(const char* path, const ClientTimeouts& timeouts) const
{
    httplib::Headers headers;
    setTicketHeaders(headers);
    const std::unique_ptr<PhoneClient> client = phoneClient(timeouts);
    return client->outcome(client->get(path, headers));
}

void RoTransService::echoTask(const FileTask& task)
{
    const RequestOutcome outcome = getFromPhone("/echo", connectTimeout());
    emit sigEchoResult(TaskResult{outcome.code, outcome.info}, task.context);
}

void RoTransService::interruptTask(const FileTask& task)
{
    const RequestOutcome outcome = getFromPhone("/interrupt", connectTimeout());
    qInfo().noquote() << "rtnCode: " + QString::number(outcome.code) + " rtnDesc: " + outcome.info;
    emit sigInterruptResult(TaskResult{outcome.code, outcome.info}, task.context);
}

void RoTransService::mdnsQueryTask(const FileTask& task)
{
    const QString hostId = task.arg1.toString();
    // The grant's own address: the desktop key goes to no other answer.
    const QString peerAddress = task.arg2.toString();
    qInfo() << "mdnsQueryTask _kesh._tcp.local.";
    QString address;
    for (int triesLeft = kSearchTries; triesLeft > 0 && address.isEmpty(); --triesLeft) {
        // A stopped service ends the search without any signal, unlike a search that used up its
        // tries.
        if (!isServing()) {
            return;
        }
        qInfo() << "mdns_query:" << triesLeft;
        const QList<AnnouncedDevice> devices =
            m_phoneSearch.announcedDevices(DaemonSettings::instance().phoneSearchQueryMs(), m_stop);
        // value(0) gives an empty string for an empty list, which keeps the loop going; with
        // several matches the first one wins.
        address = phoneAddresses(devices, hostId, peerAddress).value(0);
    }
    emit sigMdnsQuery(address);
}

void RoTransService::echoService(const httplib::Request& request, httplib::Response& response)
{
    response.status = m_jobLink.checkRequest(request.headers);
}

void RoTransService::interruptService(const httplib::Request& request, httplib::Response& response)
{
    response.status = m_jobLink.checkRequest(request.headers);
    if (response.status == HttpStatus::Ok) {
        // The context marks an interrupt that came from the phone; interruptTask passes on the
        // context of its own task instead.
        emit sigInterruptResult(TaskResult(), TransServiceHost::PhoneInterruptContext);
    }
}

// The notice is passed on only for a request that passed checkRequest; otherwise the phone gets
// the status and the desktop hears nothing.
void RoTransService::exitPcService(const httplib::Request& request, httplib::Response& response)
{
    response.status = m_jobLink.checkRequest(request.headers);
    if (response.status == HttpStatus::Ok) {
        emit sigTransferResult(transferResultOf(ResultCode::PhoneLeft), 0);
    }
}
