// RoTransService: start and stop, the job queue with its refusals and de-duplication, and the workers' loop.
#include "rotransservice.h"

#include "catalogjob.h"
#include "downloadjob.h"
#include "phoneserver.h"
#include "resultcodes.h"
#include "rolistenthread.h"
#include "roworkerthread.h"
#include "shareanswers.h"
#include "storage/downloadhistoryinfo.h"
#include "transferresultof.h"
#include "utils/crypto.h"
#include "utils/logtext.h"
#include "utils/randomids.h"

#include <QDebug>

namespace {

constexpr int kListenAttempts = 100;

// Jobs that only make sense with a matched phone.
bool needsMatchedPhone(int type)
{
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

// Quick-share jobs carry the id of their offer, which may be queued or running already.
bool sharesOfferId(int type)
{
    return type == ETT_ZidedurEdedeSend || type == ETT_ZidedurEdedeCancel;
}

} // namespace

int RoTransService::startService(const QString&, int& port)
{
    {
        QMutexLocker lock(&m_taskMutex);
        if (m_running) {
            return 0;
        }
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
    m_stop.clear();
    QMutexLocker lock(&m_taskMutex);
    m_running = true;
    for (RoWorkerThread* worker : m_workers) {
        worker->start(QThread::InheritPriority);
    }
    qInfo() << "---RoTransService::startService()";
    return 0;
}

bool RoTransService::listenOnDrawnPorts(int& port)
{
    m_keepListening = true;
    for (int attempt = 0; attempt < kListenAttempts; ++attempt) {
        if (attempt > 0) {
            port = drawServicePort();
            m_port = port;
        }
        if (m_listenThread->start(QThread::InheritPriority)) {
            return true;
        }
        if (!m_server->is_valid()) {
            break;
        }
    }
    m_keepListening = false;
    return false;
}

int RoTransService::stopService()
{
    const bool wasRunning = endServing();
    m_stop.stop();
    // Requests to a phone or peer end now, not at their time-outs, and the jobs waiting on them see the stop.
    m_liveClients.stopAll();
    m_liveJobs.stopAll();
    m_sessionKeeping.joinHeartbeat();
    if (!wasRunning) {
        return 0;
    }
    // Requests of the phone that wait for the desktop user end as unanswered; the offers of peers did at their stop.
    m_userQuestions.withdrawAll();
    // A running peer search would otherwise go on until its time limit.
    stopDevSearch();
    if (m_port != 0) {
        m_keepListening = false;
        m_listenThread->stop();
        m_server->endConnections();
        m_listenThread->wait();
    }
    for (RoWorkerThread* worker : m_workers) {
        worker->wait();
    }
    qInfo() << "---RoTransService::stopService()";
    return 0;
}

bool RoTransService::handoutTask(const FileTask& task)
{
    const bool queued = queueTask(task);
    if (m_handoutObserver) {
        m_handoutObserver(task, queued);
    }
    return queued;
}

bool RoTransService::queueTask(const FileTask& task)
{
    if (needsMatchedPhone(task.type) && !m_fileService->checkMatched()) {
        refuseWithoutPhone(task);
        return false;
    }
    QMutexLocker lock(&m_taskMutex);
    if (task.type == ETT_Interrupt) {
        for (const FileTask& dropped : qAsConst(m_taskQueue)) {
            releaseId(dropped.taskId);
        }
        m_taskQueue.clear();
    }
    if (m_taskIds.contains(task.taskId) && !sharesOfferId(task.type)) {
        lock.unlock();
        qInfo().noquote() << "current task is running or waiting,task id = " + QString::number(task.taskId);
        return false;
    }
    if (task.type == ETT_Thumbnail) {
        // The newest request runs first, and a path is fetched once until the list is emptied.
        const QString path = task.arg1.toString();
        if (m_thumbPaths.contains(path)) {
            return false;
        }
        m_thumbPaths.append(path);
        m_taskQueue.prepend(task);
    } else {
        m_taskQueue.append(task);
    }
    ++m_taskIds[task.taskId];
    m_taskCond.wakeOne();
    return true;
}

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

void RoTransService::deleteThumbnailTasks(quint64 context)
{
    qInfo().noquote() << "start delete thumbnailtask from taskqueue by widgetID: " + QString::number(context);
    {
        QMutexLocker lock(&m_taskMutex);
        for (auto job = m_taskQueue.begin(); job != m_taskQueue.end();) {
            if (job->context == context) {
                releaseId(job->taskId);
                job = m_taskQueue.erase(job);
            } else {
                ++job;
            }
        }
    }
    qInfo().noquote() << "complete delete thumbnailtask from taskqueue by widgetID: " + QString::number(context);
}

void RoTransService::clearThumbList()
{
    qInfo() << "clear thumblist";
    QMutexLocker lock(&m_taskMutex);
    m_thumbPaths.clear();
}

void RoTransService::releaseId(quint64 taskId)
{
    const auto entry = m_taskIds.find(taskId);
    if (entry != m_taskIds.end() && --entry.value() <= 0) {
        m_taskIds.erase(entry);
    }
}

void RoTransService::serveQueue()
{
    FileTask task;
    while (takeTask(task)) {
        // The peer search runs for long and does not hold back the heartbeat.
        const bool counted = task.type != ETT_FastTrans;
        if (counted) {
            ++m_busyCount;
        }
        runTask(task);
        if (counted) {
            --m_busyCount;
        }
        QMutexLocker lock(&m_taskMutex);
        releaseId(task.taskId);
    }
}

void RoTransService::runTask(const FileTask& task)
{
    try {
        m_taskRunner(task);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // Out of memory, the report may fail too: the job then ends without one.
        try {
            qCWarning(daemonLog).noquote() << "task" << task.type << "failed:" << exceptionText(error);
            takeRetryStopped();
            failTask(task);
        } catch (...) {
        }
    }
}

void RoTransService::failTask(const FileTask& task)
{
    const QString phonePath = task.arg1.toString();
    const int unknownError = int(httplib::Error::Unknown);
    switch (task.type) {
    case ETT_ListCatalog: {
        CatalogJob job(m_jobLink, task, m_catalogPaging);
        const LiveJobs::Entry live = enlist(job);
        job.end("the task failed");
        return;
    }
    case ETT_ShareText:
        emit sigTransferResult(transferResultOf(ResultCode::TextNotSent, QString(), 0, task.taskId), task.context);
        return;
    case ETT_Rename:
    case ETT_RenameCache:
        reportPhoneChange(task, task.type == ETT_RenameCache, ResultCode::RenameFailed);
        return;
    case ETT_Delete:
    case ETT_DeleteCache:
        reportPhoneChange(task, task.type == ETT_DeleteCache, ResultCode::DeleteFailed);
        return;
    case ETT_Thumbnail:
        emit sigTransferResult(transferResultOf(ResultCode::ThumbnailTargetUnwritable), 0);
        return;
    case ETT_Download:
    case ETT_OpenFile:
    case ETT_OpenFileDownload: {
        DownloadJob job(m_jobLink, task, task.type != ETT_Download);
        const LiveJobs::Entry live = enlist(job);
        job.report(task.arg2.toString(), QLatin1String(ResultCode::DownloadRefused), QString());
        return;
    }
    case ETT_DownloadBatch:
        emit sigTransferResult(transferResultOf(ResultCode::DownloadRefused, QString(), 0, task.taskId), task.context);
        return;
    case ETT_Upload:
        failUpload(task, false);
        return;
    case ETT_UploadCache:
        emit sigCacheResult(CacheResult{task.type, QLatin1String(ResultCode::UploadFailed), phonePath,
                                        task.arg2.toString(), QString(), task.context, QString()});
        return;
    case ETT_UploadBatch:
        emitBatchResult(ResultCode::UploadFailed, phonePath, task.taskId, 0, task.context);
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
        emit sigMdnsQuery(QString());
        return;
    default: // nobody waits for the outcome of the other jobs
        return;
    }
}

bool RoTransService::takeTask(FileTask& task)
{
    QMutexLocker lock(&m_taskMutex);
    while (m_running && m_taskQueue.isEmpty()) {
        m_taskCond.wait(&m_taskMutex);
    }
    if (!m_running) {
        return false;
    }
    task = m_taskQueue.takeFirst();
    return true;
}

bool RoTransService::endServing()
{
    QMutexLocker lock(&m_taskMutex);
    if (!m_running) {
        return false;
    }
    m_thumbPaths.clear();
    m_running = false;
    m_taskQueue.clear();
    m_taskIds.clear();
    m_taskCond.wakeAll();
    return true;
}

bool RoTransService::isServing()
{
    QMutexLocker lock(&m_taskMutex);
    return m_running;
}
