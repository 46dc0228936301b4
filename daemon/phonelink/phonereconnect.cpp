// PhoneReconnect: the rule for a request without reply, the reconnect loop and the reconnected notice.
#include "phonereconnect.h"

#include "phoneclient.h"
#include "phonesearch.h"
#include "resultcodes.h"
#include "sessionkeeping.h"
#include "transferjob.h"
#include "transferresultof.h"
#include "transservicehost.h"
#include "utils/crypto.h"
#include "utils/daemonsettings.h"
#include "utils/logtext.h"
#include "utils/transportstop.h"

#include <QDebug>
#include <QThread>

namespace {

// Lets the phone found by a search settle before a batch's next attempt.
constexpr int kAfterSearchPauseMs = 100;

} // namespace

// Takes over when a phone job's request gets no reply: a first attempt enters the reconnect loop,
// and the loop's own retries only hand their outcome back to it. Each round searches for the
// phone, announces its address by signal and runs the job again. A retry that finds its session
// ended leaves a mark under its thread id, which the loop reads on that same thread to end without
// a failure report. Batches use their own loop with the same search and failure counting. The
// host, link, search and stop are held by reference and must outlive this object.
PhoneReconnect::PhoneReconnect(TransServiceHost& host, JobLink& link, PhoneSearch& search, const TransportStop& stop,
                               std::function<bool()> serving, TaskRunner runTask, GrantAgain grantAgain)
    : m_host(host), m_link(link), m_phoneSearch(search), m_stop(stop), m_serving(std::move(serving)),
      m_runTask(std::move(runTask)), m_grantAgain(std::move(grantAgain))
{
}

bool PhoneReconnect::sessionEnded(bool retry)
{
    if (!TransferJob::sessionInterrupted(m_link)) {
        return false;
    }
    // Only a retry has a loop around it to stop. A mark left by a first attempt would stay in the
    // set and cut short a later loop on the same thread.
    if (retry) {
        markRetryStopped();
    }
    return true;
}

void PhoneReconnect::markRetryStopped()
{
    QMutexLocker lock(&m_retryMutex);
    stoppedRetryThreads.insert(QThread::currentThreadId());
}

void PhoneReconnect::applyNoReply(const FileTask& task, bool retry, const char* quitText)
{
    if (sessionEnded(retry)) {
        qInfo() << quitText;
        return;
    }
    // A retry already runs inside reconnectTask, so starting the loop here would nest a second
    // one.
    if (!retry) {
        reconnectTask(task);
    }
}

void PhoneReconnect::reconnectTask(const FileTask& task)
{
    qInfo() << "start reconnectTask";
    bool completed = false;
    // A session that ended meanwhile, or a service that stops, has nobody left to reconnect for.
    const auto nobodyWaits = [this] { return TransferJob::sessionInterrupted(m_link) || !m_serving(); };
    for (int attempt = 1; attempt <= kReconnectAttempts && !nobodyWaits(); ++attempt) {
        lookForPhone();
        // The search blocks for its query and handshakes, so the session may have ended since the
        // loop condition was checked.
        if (nobodyWaits()) {
            break;
        }
        completed = m_runTask(task, true) != 0;
        // Checked before the report, so a retry that was stopped on the sixth attempt or later
        // sends no "40001".
        if (completed || isRetryStopped()) {
            break;
        }
        reportFailedAttempt(attempt);
    }
    // takeRetryStopped comes first because it must run in every case: were it skipped by the short
    // circuit, the mark would end this thread's next loop after one attempt.
    const bool stopped = takeRetryStopped() || nobodyWaits();
    if (completed || stopped) {
        qInfo() << "reconnectSuccess";
        return;
    }
    qCWarning(daemonLog) << "reconnectFailed";
    reportGivenUp();
}

PhoneReconnect::BatchFileEnd PhoneReconnect::attemptBatchFile(const std::function<bool(bool retry)>& attempt,
                                                              const std::function<bool()>& aborted)
{
    for (int failures = 0;;) {
        // retry turns true only once a failure was reported: attempts 1 to 6 run with 0 to 5
        // failures and pass false, attempt 7 runs with 6 and passes true.
        if (attempt(failures > kQuietAttempts)) {
            return BatchFileEnd::Done;
        }
        if (aborted()) {
            return BatchFileEnd::Aborted;
        }
        ++failures;
        // The pause follows only a successful search; a stop during it ends the batch before this
        // failure is reported.
        if (lookForPhone() && !m_stop.pause(std::chrono::milliseconds(kAfterSearchPauseMs))) {
            return BatchFileEnd::Aborted;
        }
        reportFailedAttempt(failures);
        // The tenth failure still searches and sends "40001" first; "00003" is not sent from here.
        if (failures >= kReconnectAttempts) {
            return BatchFileEnd::GivenUp;
        }
    }
}

void PhoneReconnect::reportFailedAttempt(int attempt)
{
    if (attempt <= kQuietAttempts) {
        qCWarning(daemonLog) << "reconnect error,not send 40001";
        return;
    }
    qCWarning(daemonLog) << "reconnect error,send 40001";
    emit sigTransferResult(transferResultOf(ResultCode::TransferConnectFailed), 0);
}

void PhoneReconnect::reportGivenUp()
{
    emit sigTransferResult(transferResultOf(ResultCode::ReconnectFailed), 0);
    emit sigInterruptResult(TaskResult(), 0);
}

bool PhoneReconnect::isRetryStopped()
{
    QMutexLocker lock(&m_retryMutex);
    return stoppedRetryThreads.contains(QThread::currentThreadId());
}

bool PhoneReconnect::takeRetryStopped()
{
    QMutexLocker lock(&m_retryMutex);
    return stoppedRetryThreads.remove(QThread::currentThreadId());
}

bool PhoneReconnect::lookForPhone()
{
    const QByteArray pin = m_host.phonePin();
    if (pin.isEmpty()) {
        qInfo() << "lookForPhone: no certificate of the phone to check a host against";
        return false;
    }
    const QList<AnnouncedDevice> devices =
        m_phoneSearch.announcedDevices(DaemonSettings::instance().phoneSearchQueryMs(), m_stop);
    // The limit applies to each handshake separately, so several unresponsive hosts add up their
    // waits.
    const std::chrono::milliseconds handshakeTimeout(DaemonSettings::instance().phoneConnectTimeoutMs());
    // An answer without a port names no address to dial; a host with another certificate than the phone's is
    // never asked anything, and the next answer is tried. So is a host that passed the check (it may relay it to
    // the phone) but then answers the grant, which is pinned too, with another certificate.
    for (const QString& address : SessionKeeping::phoneAddresses(devices, m_host.phoneHostId())) {
        if (!constantTimeEquals(PhoneClient::handshakePin(address, handshakeTimeout), pin)) {
            qInfo().noquote() << "lookForPhone: another certificate at" << logText(address);
            continue;
        }
        const std::function<void()> reportGrant = m_grantAgain(address);
        if (!reportGrant) {
            qInfo().noquote() << "lookForPhone: no grant at" << logText(address);
            continue;
        }
        // Emitted before the grant's report, so that directly connected receivers know the new
        // address by the time the report runs.
        emit sigPhoneMoved(address);
        reportGrant();
        return true;
    }
    return false;
}

std::function<void()> PhoneReconnect::reconnectedNotice(int type, bool retry)
{
    if (!retry) {
        return [] {};
    }
    // Shared by all copies of the returned callable, so the notice goes out once even if the
    // callable is copied. The flag has no lock, and the callable must not outlive this object.
    auto sent = std::make_shared<bool>(false);
    return [this, type, sent] {
        if (!*sent) {
            *sent = true;
            notifyReconnected(type);
        }
    };
}

void PhoneReconnect::notifyReconnected(int type)
{
    const quint8 resultType = type == ETT_Upload ? TransferType::ResumedUpload : TransferType::Other;
    emit sigTransferResult(transferResultOf(ResultCode::Reconnected, QString(), 0, 0, resultType), 0);
}
