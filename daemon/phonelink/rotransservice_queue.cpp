// RoTransService: start and stop, the refusal of jobs without a phone, and the failure of a job that raised.
#include "rotransservice.h"

#include "phoneserver.h"
#include "resultcodes.h"
#include "rolistenthread.h"
#include "shareanswers.h"
#include "storage/downloadhistoryinfo.h"
#include "transferresultof.h"
#include "utils/crypto.h"
#include "utils/logtext.h"
#include "utils/randomids.h"

#include <QDebug>

namespace {

// Starts and stops the listener and the job queue, and sees that a job which cannot run still gets
// a result. startService opens the lists of live clients and jobs, binds the listener and then
// starts the queue; stopService ends running requests first and joins the workers last. A new job
// passes handoutTask and queueTask, where a missing phone turns it away through
// refuseWithoutPhone. failTask answers for a job that broke off, with the signal that fits its
// type.
constexpr int kListenAttempts = 100;

// Jobs that only make sense with a matched phone.
bool needsMatchedPhone(int type)
{
    // The cache variants of rename, delete and upload and the download batch are not listed, so
    // they are queued even while no phone is matched.
    switch (type) {
    case ETT_ListCatalog:
    case ETT_Upload:
    case ETT_Download:
    case ETT_ShareText:
    case ETT_Thumbnail:
    case ETT_Rename:
    case ETT_Delete:
    case ETT_Echo:
    case ETT_Interrupt:
    case ETT_OpenFile:
    case ETT_UploadBatch:
        return true;
    default:
        return false;
    }
}

} // namespace

// The port goes in and out: if the wanted one cannot be bound, the caller gets back the one drawn
// instead. Port 0 starts the queue without a listener. A call while already serving returns 0 and
// leaves the port as it is.
int RoTransService::startService(const QString&, int& port)
{
    if (m_queue.isServing()) {
        return 0;
    }
    // Both stores share the database file: a closed one is told before the download history ends the start.
    if (!m_fileService->fastTransHistoryOpen()) {
        qInfo() << "FastTransHistoryInfo err!";
    }
    if (!DownloadHistoryInfo::instance()->isInit()) {
        return -1;
    }
    m_port = port;
    m_liveClients.open();
    m_liveJobs.open();
    if (port != 0 && !listenOnDrawnPorts(port)) {
        qCWarning(daemonLog) << "---RoTransService::startService error";
        return -1;
    }
    // Cleared before the workers start: stopService leaves the stop set, and an mDNS search of the
    // new run is handed this same object.
    m_stop.clear();
    m_queue.start();
    qInfo() << "---RoTransService::startService()";
    return 0;
}

// The first attempt takes the caller's port and each later one draws a new port, so at most 99 are
// drawn.
bool RoTransService::listenOnDrawnPorts(int& port)
{
    // Set before the thread starts, because restartListener reads it when the accept loop ends.
    m_keepListening = true;
    for (int attempt = 0; attempt < kListenAttempts; ++attempt) {
        if (attempt > 0) {
            port = drawServicePort();
            // bindServer binds m_port and not the parameter, so both have to change before the
            // next start.
            m_port = port;
        }
        if (m_listenThread->start(QThread::InheritPriority)) {
            return true;
        }
        // An invalid server fails on any port, so drawing more would be in vain.
        if (!m_server->is_valid()) {
            break;
        }
    }
    // Without this, stopListen would go on trying to start a listener whose start was reported as
    // failed.
    m_keepListening = false;
    return false;
}

// The order matters: running requests and jobs are told to end before anything waits for them,
// otherwise each wait could last as long as a request's time-out.
int RoTransService::stopService()
{
    const bool wasRunning = m_queue.endServing();
    m_stop.stop();
    m_shareSending.interruptDevSearch();
    // Requests to a phone or peer end now, not at their time-outs, and the jobs waiting on them see the stop.
    m_liveClients.stopAll();
    m_liveJobs.stopAll();
    m_sessionKeeping.joinHeartbeat();
    // The steps above also run when the queue was not serving; the listener and the workers are
    // only taken down after a real start.
    if (!wasRunning) {
        return 0;
    }
    // Requests of the phone that wait for the desktop user end as unanswered; the offers of peers did at their stop.
    m_userQuestions.withdrawAll();
    if (m_port != 0) {
        // Has to come before the thread is stopped, or restartListener would bring the listener up
        // again as soon as its loop ends.
        m_keepListening = false;
        m_listenThread->stop();
        m_server->endConnections();
        m_listenThread->wait();
    }
    m_queue.joinWorkers();
    qInfo() << "---RoTransService::stopService()";
    return 0;
}

// m_handedOut hears of refused jobs too, with queued as false. By then queueTask has already
// emitted the refusal.
bool RoTransService::handoutTask(const FileTask& task)
{
    const bool queued = queueTask(task);
    if (m_handedOut) {
        m_handedOut(task, queued);
    }
    return queued;
}

bool RoTransService::queueTask(const FileTask& task)
{
    if (needsMatchedPhone(task.type) && !m_fileService->checkMatched()) {
        refuseWithoutPhone(task);
        return false;
    }
    return m_queue.queueTask(task);
}

// Answers with the signal and code the caller of each type waits for. Upload, download, thumbnail,
// interrupt and upload batch reach the default, which carries neither path nor context.
void RoTransService::refuseWithoutPhone(const FileTask& task)
{
    const QString phonePath = task.arg1.toString();
    switch (task.type) {
    case ETT_ListCatalog:
        emit sigTransferResult(transferResultOf(ResultCode::TransferConnectFailed), task.context);
        return;
    case ETT_ShareText:
        emit sigTransferResult(transferResultOf(ResultCode::TextNotSent, QString(), 0, task.taskId), task.context);
        return;
    case ETT_Rename:
        emit sigTransferResult(transferResultOf(ResultCode::RenameFailed, phonePath), task.context);
        return;
    case ETT_Delete:
        emit sigTransferResult(transferResultOf(ResultCode::DeleteFailed, phonePath), task.context);
        return;
    case ETT_Echo: {
        // No request was made; the echo reports the library's connection error, so its caller gets
        // the same kind of code as from an echo that could not connect.
        const int error = int(httplib::Error::Connection);
        emit sigEchoResult(TaskResult{httpErrorCode(error), httpErrorName(error)}, task.context);
        return;
    }
    case ETT_OpenFile:
        emit sigCacheResult(CacheResult{task.type, QLatin1String(ResultCode::TransferConnectFailed),
                                        task.arg2.toString(), phonePath, QString(), task.context,
                                        task.arg3.toString()});
        return;
    default:
        emit sigTransferResult(transferResultOf(ResultCode::NoPhoneMatched), 0);
    }
}

// Each case ends the job with a failure in the form its caller expects, so that nobody is left
// waiting. A new job type with a waiting caller needs a case here, as the default stays silent.
void RoTransService::failTask(const FileTask& task)
{
    const QString phonePath = task.arg1.toString();
    const int unknownError = int(httplib::Error::Unknown);
    switch (task.type) {
    case ETT_ListCatalog:
        m_downloads.endFailedListing(task);
        return;
    case ETT_ShareText:
        emit sigTransferResult(transferResultOf(ResultCode::TextNotSent, QString(), 0, task.taskId), task.context);
        return;
    case ETT_Rename:
    case ETT_RenameCache:
        // The type alone decides the variant: ETT_RenameCache passes true and is reported as a
        // cache result, ETT_Rename passes false.
        m_changes.reportPhoneChange(task, task.type == ETT_RenameCache, ResultCode::RenameFailed);
        return;
    case ETT_Delete:
    case ETT_DeleteCache:
        m_changes.reportPhoneChange(task, task.type == ETT_DeleteCache, ResultCode::DeleteFailed);
        return;
    case ETT_Thumbnail:
        emit sigTransferResult(transferResultOf(ResultCode::ThumbnailTargetUnwritable), 0);
        return;
    case ETT_Download:
    case ETT_OpenFile:
    case ETT_OpenFileDownload:
        m_downloads.endFailedDownload(task);
        return;
    case ETT_DownloadBatch:
        emit sigTransferResult(transferResultOf(ResultCode::DownloadRefused, QString(), 0, task.taskId), task.context);
        return;
    case ETT_Upload:
        m_uploads.failUpload(task, false);
        return;
    case ETT_UploadCache:
        emit sigCacheResult(CacheResult{task.type, QLatin1String(ResultCode::UploadFailed), phonePath,
                                        task.arg2.toString(), QString(), task.context, QString()});
        return;
    case ETT_UploadBatch:
        m_uploads.emitBatchResult(ResultCode::UploadFailed, phonePath, task.taskId, 0, task.context);
        return;
    case ETT_ZidedurEdedeCommit:
    case ETT_ZidedurEdedeSend:
        emit sigTransferResult(transferResultOf(ResultCode::ShareSendFailed, QString(), 0, task.taskId), 0);
        return;
    case ETT_Echo:
        emit sigEchoResult(TaskResult{httpErrorCode(unknownError), httpErrorName(unknownError)}, task.context);
        return;
    case ETT_Interrupt:
        emit sigInterruptResult(TaskResult{httpErrorCode(unknownError), httpErrorName(unknownError)}, task.context);
        return;
    case ETT_Grant:
        emit sigGrantResult(ConnectAck{httpErrorCode(unknownError), httpErrorName(unknownError), QByteArray()},
                            task.context);
        return;
    case ETT_MdnsQuery:
        // An empty address is also what mdnsQueryTask emits when its search finds nothing.
        emit sigMdnsQuery(QString());
        return;
    default: // nobody waits for the outcome of the other jobs
        return;
    }
}
