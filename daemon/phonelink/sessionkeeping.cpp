// SessionKeeping: the heartbeat, echo and interrupt both ways, the phone's exit notice and the mDNS search.
#include "sessionkeeping.h"

#include "httpstatus.h"
#include "phonejoblink.h"
#include "resultcodes.h"
#include "transferresultof.h"
#include "transservicehost.h"
#include "utils/daemonsettings.h"
#include "utils/logtext.h"
#include "utils/transportstop.h"

#include <QDebug>
#include <QTimer>

namespace {

// The third failed beat in a row loses the phone.
constexpr int kMissesToLose = 3;
// mdnsQueryTask asks at most ten times, and its log counts down from 10 to 1.
constexpr int kSearchTries = 10;

// Only the connect time-out comes from the settings; the others keep the defaults of
// ClientTimeouts.
ClientTimeouts connectTimeout()
{
    ClientTimeouts timeouts;
    timeouts.connect = std::chrono::milliseconds(DaemonSettings::instance().phoneConnectTimeoutMs());
    return timeouts;
}

} // namespace

// The host, link, search, stop and busy count are kept as references, so they must outlive this
// object.
SessionKeeping::SessionKeeping(TransServiceHost& host, PhoneJobLink& link, PhoneSearch& search,
                               const TransportStop& stop, const std::atomic_int& busy, std::function<bool()> serving)
    : m_host(host), m_link(link), m_phoneSearch(search), m_stop(stop), m_busyCount(busy), m_serving(std::move(serving))
{
}

QStringList SessionKeeping::phoneAddresses(const QList<AnnouncedDevice>& devices, const QString& hostId,
                                           const QString& peerAddress)
{
    QStringList addresses;
    for (const AnnouncedDevice& device : devices) {
        // Port 0 gives nothing to connect to, so such an entry is passed over. An empty
        // peerAddress accepts the host from whichever address answered.
        if (device.port != 0 && device.hostId == hostId && (peerAddress.isEmpty() || device.address == peerAddress)) {
            addresses.append(QStringLiteral("https://%1:%2").arg(device.address).arg(device.port));
        }
    }
    return addresses;
}

void SessionKeeping::setHeartbeat(bool on)
{
    // The timer is made at the first call, which is also the only time the interval is read: a
    // changed setting does not reach a timer that exists.
    if (!m_heartbeatTimer) {
        m_heartbeatTimer = new QTimer(this);
        m_heartbeatTimer->setInterval(DaemonSettings::instance().heartbeatIntervalMs());
        connect(m_heartbeatTimer, &QTimer::timeout, this, &SessionKeeping::heartbeatTask);
    }
    if (on) {
        // Failures of an earlier session do not count against this one.
        m_heartbeatMisses = 0;
        // A beat sent before this start carries the old number, so applyBeat drops its outcome.
        ++m_heartbeatSession;
        m_heartbeatTimer->start();
        qInfo() << "heartbeat start;";
    } else {
        // A beat in flight is not broken off here; the cleared flag below makes applyBeat ignore
        // it.
        m_heartbeatTimer->stop();
        qInfo() << "heartbeat stop;";
    }
    m_heartbeatActive = on;
}

void SessionKeeping::heartbeatTask()
{
    // A running job stands in for the beat, and beats begin once the phone is matched.
    if (m_busyCount >= 1 || !m_host.checkMatched() || !m_serving()) {
        // A skipped beat leaves the misses as they are: two before a job and one after it still
        // lose the phone.
        return;
    }
    // The zero wait only asks whether the last beat is done. Assigning over an unfinished
    // std::async future would block this thread until its request ended.
    if (m_beat.valid() && m_beat.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        return;
    }
    // The request may take its time-outs; the main thread only learns its outcome.
    const quint64 session = m_heartbeatSession;
    // The request uses this object off the main thread, so the object must outlive it;
    // joinHeartbeat waits for that.
    m_beat = std::async(std::launch::async, [this, session] {
        const std::chrono::milliseconds timeout(DaemonSettings::instance().heartbeatTimeoutMs());
        const RequestOutcome outcome = getFromPhone("/heartbeat", {timeout, timeout, timeout});
        QMetaObject::invokeMethod(
            this, [this, session, outcome] { applyBeat(session, outcome); }, Qt::QueuedConnection);
    });
}

void SessionKeeping::applyBeat(quint64 session, const RequestOutcome& outcome)
{
    // The outcome was queued, so the heartbeat may have been stopped or started again since the
    // beat was sent.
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
    // Fail, fail, success, fail, fail, fail counts 1, 2, 0, 1, 2, 3: only the last one goes on to
    // report the loss.
    if (++m_heartbeatMisses < kMissesToLose) {
        return;
    }
    qInfo() << "lose heartbeat";
    // The timer is not stopped here, so while the heartbeat stays on, three more failures report
    // the loss again.
    m_heartbeatMisses = 0;
    emit sigTransferResult(transferResultOf(ResultCode::HeartbeatLost), 0);
    emit sigInterruptResult(TaskResult(), 0);
}

void SessionKeeping::joinHeartbeat()
{
    // Waiting on a future that never had a beat is undefined, hence the test. The wait covers the
    // request only; its queued outcome still arrives through the event loop.
    if (m_beat.valid()) {
        m_beat.wait();
    }
}

RequestOutcome SessionKeeping::getFromPhone(const char* path, const ClientTimeouts& timeouts) const
{
    httplib::Headers headers;
    m_link.setTicketHeaders(headers);
    // Each call has its own client, so a beat and a task do not share one. The call blocks until
    // the request ends.
    const std::unique_ptr<PhoneClient> client = m_link.phoneClient(timeouts);
    return client->outcome(client->get(path, headers));
}

void SessionKeeping::echoTask(const FileTask& task)
{
    const RequestOutcome outcome = getFromPhone("/echo", connectTimeout());
    // A failure is reported like a success, with its code; the context tells the receiver which
    // task it belongs to.
    emit sigEchoResult(TaskResult{outcome.code, outcome.info}, task.context);
}

void SessionKeeping::interruptTask(const FileTask& task)
{
    const RequestOutcome outcome = getFromPhone("/interrupt", connectTimeout());
    qInfo().noquote() << "rtnCode: " + QString::number(outcome.code) + " rtnDesc: " + outcome.info;
    emit sigInterruptResult(TaskResult{outcome.code, outcome.info}, task.context);
}

void SessionKeeping::mdnsQueryTask(const FileTask& task)
{
    const QString hostId = task.arg1.toString();
    // The grant's own address: the desktop key goes to no other answer.
    const QString peerAddress = task.arg2.toString();
    qInfo() << "mdnsQueryTask _kesh._tcp.local.";
    QString address;
    for (int triesLeft = kSearchTries; triesLeft > 0 && address.isEmpty(); --triesLeft) {
        // Asked before each query, so a stop ends the search between two of them. No sigMdnsQuery
        // follows then.
        if (!m_serving()) {
            return;
        }
        qInfo() << "mdns_query:" << triesLeft;
        const QList<AnnouncedDevice> devices =
            m_phoneSearch.announcedDevices(DaemonSettings::instance().phoneSearchQueryMs(), m_stop);
        // value(0) is the first match, or an empty string when there is none, which keeps the loop
        // going.
        address = phoneAddresses(devices, hostId, peerAddress).value(0);
    }
    // An empty address tells the receiver that no try found the phone.
    emit sigMdnsQuery(address);
}

void SessionKeeping::echoService(const httplib::Request& request, httplib::Response& response)
{
    response.status = m_link.checkRequest(request.headers);
}

void SessionKeeping::interruptService(const httplib::Request& request, httplib::Response& response)
{
    response.status = m_link.checkRequest(request.headers);
    if (response.status == HttpStatus::Ok) {
        // The context marks an interrupt the phone asked for, as against the outcome of
        // interruptTask, which carries its task's context.
        emit sigInterruptResult(TaskResult(), TransServiceHost::PhoneInterruptContext);
    }
}

void SessionKeeping::exitPcService(const httplib::Request& request, httplib::Response& response)
{
    response.status = m_link.checkRequest(request.headers);
    if (response.status == HttpStatus::Ok) {
        emit sigTransferResult(transferResultOf(ResultCode::PhoneLeft), 0);
    }
}

void SessionKeeping::heartbeatService(const httplib::Request&, httplib::Response& response)
{
    // The flag is atomic because a route may read it while the main thread sets it.
    response.status = m_heartbeatActive ? HttpStatus::Ok : HttpStatus::BadRequest;
}
