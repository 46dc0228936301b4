// RoFileService: session state, pairing control, the user's answers, the idle timer and the restart after a
// network change.
#include "rofileservice.h"

#include "desktopidentity.h"
#include "discovery/mdnsquerysource.h"
#include "discovery/romdnsservice.h"
#include "historypanels.h"
#include "phonelink/rofilemonitor.h"
#include "phonelink/ronotifyservice.h"
#include "phonelink/rotransservice.h"
#include "resultcodes.h"
#include "transferresultof.h"
#include "utils/accountdevices.h"
#include "utils/daemonsettings.h"
#include "utils/localaddresses.h"
#include "utils/logtext.h"
#include "utils/paths.h"
#include "utils/processvalues.h"
#include "utils/randomids.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

namespace {

// Statuses that are only sent, never kept.
constexpr int kStatusFailed = 3;
// Sent by currentStatus when the session services do not start. handleGrantRequest reports the
// same failure with kStatusFailed.
constexpr int kStatusStartError = 7;

QString connectError()
{
    return QStringLiteral("connect error");
}

} // namespace

// More than a query. While a phone is connecting or matched it only reports the state. A session
// that is still waiting is reset, and a stopped one is started; in both cases a fresh pairing text
// then goes out in place of the host name.
void RoFileService::currentStatus(qulonglong context)
{
    qInfo() << "currentStatus";
    if (m_started && m_status != StatusWaiting) {
        emit sigCurrentStatus(m_status, phoneHostName(), peerUserName(), context);
        return;
    }
    if (m_started) {
        resetService();
    } else if (startService() != 0) {
        qCWarning(daemonLog) << "start error";
        emit sigCurrentStatus(kStatusStartError, QString(), QString(), context);
        return;
    }
    // A new pairing text lifts an earlier refuseQRConnect.
    m_qrPairingAllowed = true;
    m_pairingText = makePairingText(m_hostId, m_checkCode, physicalIpv4List());
    emit sigCurrentStatus(StatusWaiting, m_pairingText, QString(), context);
}

// Does nothing when already started. The three starts run in order and stop at the first failure,
// and the state below changes only once all of them are up. m_transService1 is not started here,
// as it outlives the session.
int RoFileService::startService()
{
    qInfo() << "RoFileService startService";
    if (m_started) {
        return 0;
    }
    int noListener = 0;
    if (m_transService2->startService(m_localIp, noListener) != 0 ||
        m_transService3->startService(m_localIp, noListener) != 0 || m_fileMonitor->start() != 0) {
        // Some of the services may be up while m_started is still false, so stop() must not depend
        // on that flag.
        stop();
        return -1;
    }
    m_status = StatusWaiting;
    setMatchedFlag(false);
    m_started = true;
    // stop() leaves this flag set, so a new session has to clear it.
    m_interrupted = false;
    qInfo() << "RoFileService startService  finish";
    return 0;
}

// Ends the session but not the ability to pair: m_transService1 only loses its heartbeat, which is
// why handleGrantRequest can still arrive afterwards. It also runs after a failed start and within
// a reset, so it has to work in whatever state it finds.
int RoFileService::stop()
{
    // Every phone request that waits for the user ends with a refusal.
    m_userQuestions.withdrawAll();
    // The same signal that follows an answered access question. Here it goes out whether or not a
    // question was waiting.
    emit sigRecvComputerAccessAuth();
    qInfo() << "stop: waiting requests released";
    m_historyPanels->clear();
    m_interrupted = true;
    // Comes before removeOpenedFilesCache, so that deleting the copies does not meet a running
    // watch.
    m_fileMonitor->stop();
    qInfo() << "stop: file monitor stopped";
    m_transService1->sessionKeeping().setHeartbeat(false);
    m_transService2->stopService();
    m_transService3->stopService();
    qInfo() << "stop: session services stopped";
    removeOpenedFilesCache();
    m_status = StatusWaiting;
    setMatchedFlag(false);
    m_started = false;
    // The marks name tasks of the session that has just ended.
    m_cancels.clear();
    // The phone's certificate pin stays: a reconnect loop may still run; the next pairing replaces it.
    return 0;
}

int RoFileService::resetService()
{
    qInfo() << "resetService start";
    stop();
    startService();
    qInfo() << "resetService finish";
    return 0;
}

// Deletes recursively, so it first makes sure where the folder really is. Canonical paths have
// their symbolic links resolved and are empty for a folder that does not exist. The added "/"
// keeps out neighbours: with the root /u/cache/app, the folder /u/cache/app2/x would otherwise
// match.
void RoFileService::removeOpenedFilesCache()
{
    const QString folder = QFileInfo(cachePath(m_hostId)).canonicalFilePath();
    const QString cacheRoot =
        QFileInfo(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).canonicalFilePath();
    if (folder.isEmpty() || cacheRoot.isEmpty() || !folder.startsWith(cacheRoot + QLatin1Char('/'))) {
        qInfo() << "stop: no cache of opened files inside the cache folder, nothing removed";
        return;
    }
    QDir(folder).removeRecursively();
    qInfo() << "stop: cache of opened files removed";
}

bool RoFileService::checkMatched()
{
    return m_status == StatusMatched;
}

QString RoFileService::getCheckCode()
{
    return m_checkCode;
}

void RoFileService::refuseQRConnect()
{
    m_qrPairingAllowed = false;
}

bool RoFileService::checkMyPhoneAuth()
{
    // A phone of the account proves it by the cloud's device list, not by a user name it sends.
    return !isAccountPairing() || AccountDevices::instance().contains(phoneHostId());
}

// The signal follows only where answer() reports that it took the answer.
void RoFileService::differentTesselIdConnectionResponce(bool bAccept)
{
    if (m_userQuestions.answer(UserQuestions::OtherAccount, bAccept)) {
        emit sigRecvComputerAccessAuth();
    }
}

// Unlike the answer about another account, this one counts only while a phone is matched. The
// status is tested first, so without a phone the question is not touched.
void RoFileService::accessComputerAuth(bool bAccept)
{
    if (m_status == StatusMatched && m_userQuestions.answer(UserQuestions::Access, bAccept)) {
        emit sigRecvComputerAccessAuth();
    }
}

void RoFileService::handleDifferentTesselIdRequest(const QString& mobileName, const QString& tesselName)
{
    emit sigDifferentTesselIdConnectionRequest(mobileName, tesselName);
}

// First step of a pairing: notes who the phone is, then gets its address, by a search task on the
// local network or from remotePeerUrl() otherwise. Both ways lead to handleMdnsQuery, which hands
// out the grant task, and its outcome arrives in handleGrantResult.
void RoFileService::handleGrantRequest(const ConnectReq& req, const ConnectRes&)
{
    // After a stop the session services are down, yet a phone may still pair.
    if (!m_started && startService() != 0) {
        emit sigCurrentStatus(kStatusFailed, connectError(), QString(), 0);
        return;
    }
    if (m_notifyService) {
        m_notifyService->deleteLater();
    }
    m_notifyService = new RoNotifyService(downloadPath(), this);
    {
        // One lock covers all the fields, so a reader holding it never sees one phone's key with
        // another's host id.
        QMutexLocker lock(&m_phoneMutex);
        m_phoneKey = req.key;
        m_phoneHostId = req.hostId;
        m_phoneHostName = req.hostName;
        // Must be emptied here, since handleGrantResult stores a pin only where none is kept.
        m_phonePin.clear();
    }
    qInfo().noquote() << "handleGrantRequest: phone" << req.hostId;
    if (req.viaLan) {
        m_transService1->handoutTask({uniqueTimestampMs(), ETT_MdnsQuery, req.hostId, req.peerAddress, 0, {}});
        m_status = StatusConnecting;
        emit sigCurrentStatus(StatusConnecting, QString(), QString(), 0);
    } else {
        handleMdnsQuery(remotePeerUrl());
    }
    if (isAccountPairing()) {
        resetService();
    }
    // Has to come last: the reset above runs stop(), which switches the heartbeat off.
    m_transService1->sessionKeeping().setHeartbeat(true);
}

// Runs in the service's own thread and, through the direct connection in connectTransService, in
// the emitting one; hence the lock.
void RoFileService::setPhoneUrl(const QString& url)
{
    QMutexLocker lock(&m_phoneMutex);
    m_phoneUrl = url;
}

void RoFileService::handleMdnsQuery(const QString& url)
{
    // A search that ends after the session was stopped finds nothing to continue.
    if (!m_started) {
        qInfo() << "handleMdnsQuery: the session ended meanwhile";
        return;
    }
    if (url.isEmpty()) {
        // The failure is sent but not kept. Back in the waiting state, the next currentStatus
        // produces a new pairing text.
        m_status = StatusWaiting;
        setMatchedFlag(false);
        emit sigCurrentStatus(kStatusFailed, connectError(), QString(), 0);
        return;
    }
    // Stored before the grant task is queued, because the task itself does not carry the address.
    setPhoneUrl(url);
    m_transService1->handoutTask({uniqueTimestampMs(), ETT_Grant, m_authKey, QString(), 0, {}});
    // A matched phone found at a new address stays matched: its transfers go on.
    if (m_status != StatusMatched) {
        m_status = StatusConnecting;
    }
}

void RoFileService::handleGrantResult(const ConnectAck& ack, qulonglong context)
{
    if (ack.code != 0) {
        emit sigCurrentStatus(kStatusFailed, ack.info, QString(), context);
        resetService();
        return;
    }
    {
        // The first pin after a pairing request stays. A further grant for the same phone, for
        // instance at a new address, does not replace it.
        QMutexLocker lock(&m_phoneMutex);
        if (m_phonePin.isEmpty()) {
            m_phonePin = ack.pin;
        }
    }
    m_status = StatusMatched;
    setMatchedFlag(true);
    emit sigCurrentStatus(StatusMatched, phoneHostName(), peerUserName(), context);
    // Only after StatusMatched has gone out, so that listeners know the phone before they get the
    // failures meant for it.
    reportDropsToTheNewPhone();
    restartIdleTimer(true);
    m_transService1->handoutTask({uniqueTimestampMs(), ETT_CleanDownloadCache, QString(), QString(), context, {}});
}

// With now set, the session ends within this call. Otherwise a task goes out first, and the
// session ends in handleInterruptResult when its result is back.
void RoFileService::interrupt(bool now, qulonglong context)
{
    // Without a matched phone nothing runs to stop, and a later pairing must not find the flag set.
    if (checkMatched()) {
        m_interrupted = true;
    }
    if (now) {
        qInfo() << "interrupt now";
        endSession(context);
        return;
    }
    m_transService1->handoutTask({uniqueTimestampMs(), ETT_Interrupt, QString(), QString(), context, {}});
    // The step itself is empty: the check runs only for its OpenFilesInUse warning, which can thus
    // appear before the interrupt's result.
    afterOpenFilesCheck(true, [] {});
}

// The task's outcome is not looked at: the session ends here either way.
void RoFileService::handleInterruptResult(const TaskResult&, qulonglong context)
{
    qInfo() << "handleInterruptResult";
    afterOpenFilesCheck(true, [this, context] {
        if (context == PhoneInterruptContext) {
            emit SigInterruptRequest(0, QString(), PhoneInterruptContext);
        }
        endSession(context);
    });
}

// Looks for opened copies still in use on a pool thread, then runs the given step back in this
// object's thread. With nothing to check and nothing pending, the step runs at once, inside the
// call. While a step is pending, later ones take the same way even without a check: one result
// waiting for its check makes the count 1, and the next joins it as 2. The order holds as long as
// the pool runs one step at a time.
void RoFileService::afterOpenFilesCheck(bool check, std::function<void()> then)
{
    const bool checkCopies = check && m_fileMonitor->watchesCopies();
    if (!checkCopies && m_openFilesStepsPending == 0) {
        then();
        return;
    }
    // The counter has no lock. It is counted down in this object's thread, so callers have to be
    // in that thread as well.
    ++m_openFilesStepsPending;
    m_occupancyPool.start([this, checkCopies, then = std::move(then)] {
        const bool occupied = checkCopies && m_fileMonitor->hasOccupiedFile();
        QMetaObject::invokeMethod(
            this,
            [this, occupied, then] {
                --m_openFilesStepsPending;
                if (m_shutDown) {
                    return;
                }
                // Sent before the step, since the step may end the session and with it remove the
                // copies.
                if (occupied) {
                    sendTransferResult(transferResultOf(ResultCode::OpenFilesInUse), 0);
                }
                then();
            },
            Qt::QueuedConnection);
    });
}

// SigInterrupt follows stop(), so a listener that reacts at once finds the session already ended.
void RoFileService::endSession(qulonglong context)
{
    stop();
    emit SigInterrupt(0, QString(), context);
    stopPhoneTunnel();
}

void RoFileService::handleEchoResult(const TaskResult& result, qulonglong context)
{
    emit sigEcho(result.code, result.info, context);
}

// True means activity: starting a running timer sets it back to its full interval. False means the
// interval has passed, and a matched phone is then let go through the interrupt task, not cut off
// at once.
void RoFileService::restartIdleTimer(bool activity)
{
    if (activity) {
        m_idleTimer->start();
        return;
    }
    m_idleTimer->stop();
    qInfo() << "idle timer expired";
    if (checkMatched()) {
        interrupt(false, 0);
    }
}

void RoFileService::onIdleTimeout()
{
    restartIdleTimer(false);
}

void RoFileService::netWorkInterfaceAdd(const QDBusMessage& msg)
{
    // The method is on the bus for anyone to call; only the network daemon's signal counts.
    if (msg.type() != QDBusMessage::SignalMessage) {
        return;
    }
    const QStringList addresses = physicalIpv4List();
    // Only one restart is scheduled at a time; addresses that appear during the delay are covered
    // by it. A lost address alone schedules nothing, but it leaves the known list: with A and B
    // known, losing B and getting it back counts B as new.
    if (!m_reinitPending) {
        for (const QString& address : addresses) {
            if (!m_knownAddresses.contains(address)) {
                m_reinitPending = true;
                QTimer::singleShot(DaemonSettings::instance().reinitDelayMs(), Qt::PreciseTimer, this,
                                   [this] { reinit(); });
                break;
            }
        }
    }
    m_knownAddresses = addresses;
}

void RoFileService::reinit()
{
    qInfo() << "reinit";
    // Cleared first, so that an address appearing from now on schedules a restart of its own.
    m_reinitPending = false;
    m_mdnsService->stop();
    // The thread has to be finished before the same object is started again, and m_localIp is
    // renewed while the discovery is not running.
    m_mdnsService->wait();
    m_transService1->stopListen();
    localIpv4(m_localIp);
    if (m_mdnsService->start(QThread::InheritPriority) != 0) {
        qCWarning(daemonLog) << "mdns service start error";
    }
}
