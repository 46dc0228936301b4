// RoTransService: what the jobs that call the phone share: their client, the rule for a
// request without reply, the reconnect loop and the reconnected notice.
#include "rotransservice.h"

#include "resultcodes.h"
#include "transferresultof.h"
#include "utils/crypto.h"
#include "utils/daemonsettings.h"
#include "utils/logtext.h"

#include <QDebug>
#include <QThread>

std::unique_ptr<PhoneClient> RoTransService::taskClient() const
{
    const std::chrono::milliseconds timeout(DaemonSettings::instance().phoneRequestTimeoutMs());
    return phoneClient({timeout, timeout, timeout});
}

bool RoTransService::sessionEnded(bool retry)
{
    if (!TransferJob::sessionInterrupted(m_jobLink)) {
        return false;
    }
    if (retry) {
        markRetryStopped();
    }
    return true;
}

void RoTransService::markRetryStopped()
{
    QMutexLocker lock(&m_retryMutex);
    stoppedRetryThreads.insert(QThread::currentThreadId());
}

void RoTransService::applyNoReply(const FileTask& task, bool retry, const char* quitText)
{
    if (sessionEnded(retry)) {
        qInfo() << quitText;
        return;
    }
    if (!retry) {
        reconnectTask(task);
    }
}

void RoTransService::reconnectTask(const FileTask& task)
{
    qInfo() << "start reconnectTask";
    bool completed = false;
    // A session that ended meanwhile, or a service that stops, has nobody left to reconnect for.
    const auto nobodyWaits = [this] { return TransferJob::sessionInterrupted(m_jobLink) || !m_queue.isServing(); };
    for (int attempt = 1; attempt <= kReconnectAttempts && !nobodyWaits(); ++attempt) {
        lookForPhone();
        if (nobodyWaits()) {
            break;
        }
        completed = doTask(task, true) != 0;
        if (completed || isRetryStopped()) {
            break;
        }
        reportFailedAttempt(attempt);
    }
    const bool stopped = takeRetryStopped() || nobodyWaits();
    if (completed || stopped) {
        qInfo() << "reconnectSuccess";
        return;
    }
    qCWarning(daemonLog) << "reconnectFailed";
    reportGivenUp();
}

void RoTransService::reportFailedAttempt(int attempt)
{
    if (attempt <= kQuietAttempts) {
        qCWarning(daemonLog) << "reconnect error,not send 40001";
        return;
    }
    qCWarning(daemonLog) << "reconnect error,send 40001";
    emit sigTransferResult(transferResultOf(ResultCode::TransferConnectFailed), 0);
}

void RoTransService::reportGivenUp()
{
    emit sigTransferResult(transferResultOf(ResultCode::ReconnectFailed), 0);
    emit sigInterruptResult(TaskResult(), 0);
}

bool RoTransService::isRetryStopped()
{
    QMutexLocker lock(&m_retryMutex);
    return stoppedRetryThreads.contains(QThread::currentThreadId());
}

bool RoTransService::takeRetryStopped()
{
    QMutexLocker lock(&m_retryMutex);
    return stoppedRetryThreads.remove(QThread::currentThreadId());
}

bool RoTransService::lookForPhone()
{
    const QByteArray pin = m_fileService->phonePin();
    if (pin.isEmpty()) {
        qInfo() << "lookForPhone: no certificate of the phone to check a host against";
        return false;
    }
    const QList<AnnouncedDevice> devices =
        m_phoneSearch.announcedDevices(DaemonSettings::instance().phoneSearchQueryMs(), m_stop);
    const std::chrono::milliseconds handshakeTimeout(DaemonSettings::instance().phoneConnectTimeoutMs());
    // An answer without a port names no address to dial; a host with another certificate than the phone's is
    // never asked anything, and the next answer is tried. So is a host that passed the check (it may relay it to
    // the phone) but then answers the grant, which is pinned too, with another certificate.
    for (const QString& address : SessionKeeping::phoneAddresses(devices, m_fileService->phoneHostId())) {
        if (!constantTimeEquals(PhoneClient::handshakePin(address, handshakeTimeout), pin)) {
            qInfo().noquote() << "lookForPhone: another certificate at" << logText(address);
            continue;
        }
        const Pairing::GrantReply reply = m_pairing.grantAt(address, m_fileService->authKey());
        if (reply.outcome.isNoReply()) {
            qInfo().noquote() << "lookForPhone: no grant at" << logText(address);
            continue;
        }
        emit sigPhoneMoved(address);
        m_pairing.reportGrant(reply, 0);
        return true;
    }
    return false;
}

std::function<void()> RoTransService::reconnectedNotice(int type, bool retry)
{
    if (!retry) {
        return [] {};
    }
    auto sent = std::make_shared<bool>(false);
    return [this, type, sent] {
        if (!*sent) {
            *sent = true;
            notifyReconnected(type);
        }
    };
}

void RoTransService::notifyReconnected(int type)
{
    const quint8 resultType = type == ETT_Upload ? TransferType::ResumedUpload : TransferType::Other;
    emit sigTransferResult(transferResultOf(ResultCode::Reconnected, QString(), 0, 0, resultType), 0);
}
