// RoFileService: the bus methods that become tasks of the transport services, their immediate answers, and the
// state kept between a call and its task (cancel flags, copy batches, fast transfers, quick-share answers).
#include "rofileservice.h"

#include "batchsenders.h"
#include "historypanels.h"
#include "phonelink/rofilemonitor.h"
#include "phonelink/rotransservice.h"
#include "resultcodes.h"
#include "storage/batchfilemanager.h"
#include "transferresultof.h"
#include "utils/logtext.h"
#include "utils/paths.h"
#include "utils/randomids.h"

#include <QDBusConnection>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace {

// Both paths cleaned: neither ends with "/".
bool isStrictlyInside(const QString& folder, const QString& path)
{
    return path.startsWith(folder + QLatin1Char('/'));
}

// Whether a component of path below folder, as far as it exists, is a symbolic link.
bool passesSymbolicLink(const QString& folder, const QString& path)
{
    QString prefix = folder;
    for (const QString& component : path.mid(folder.size() + 1).split(QLatin1Char('/'))) {
        prefix += QLatin1Char('/') + component;
        const QFileInfo entry(prefix);
        if (entry.isSymLink()) {
            return true;
        }
        if (!entry.exists()) {
            return false;
        }
    }
    return false;
}

} // namespace

void RoFileService::echo(qulonglong context)
{
    m_transService1->handoutTask({uniqueTimestampMs(), ETT_Echo, QString(), QString(), context, {}});
}

// Its task type has no runner: the method answers nothing and queues nothing.
void RoFileService::transferHistory(qulonglong) {}

void RoFileService::listCatalog(const QString& filepath, qulonglong context)
{
    restartIdleTimer(true);
    m_transService3->handoutTask({uniqueTimestampMs(), ETT_ListCatalog, filepath, QString(), context, {}});
}

void RoFileService::thumbnail(const QString& srcPath, const QString& dstPath, qulonglong context)
{
    restartIdleTimer(true);
    m_transService2->handoutTask({uniqueTimestampMs(), ETT_Thumbnail, srcPath, dstPath, context, {}});
}

void RoFileService::renameFile(const QString& srcPath, const QString& dstName, qulonglong context)
{
    restartIdleTimer(true);
    m_transService3->handoutTask({uniqueTimestampMs(), ETT_Rename, srcPath, dstName, context, {}});
}

void RoFileService::cancelUpload(const QString& uploadId, qulonglong context)
{
    restartIdleTimer(true);
    m_transService3->handoutTask({uniqueTimestampMs(), ETT_CancelUpload, QString(), uploadId, context, {}});
}

void RoFileService::folderNotUploadable(qulonglong context)
{
    sendTransferResult(transferResultOf(ResultCode::FolderNotUploadable), context);
}

void RoFileService::uploadFile(const QString& filepath, qulonglong context)
{
    const QFileInfo file(filepath);
    if (!file.exists()) {
        qCWarning(daemonLog).noquote() << "upload file task: " + filepath + " not exist!";
        return;
    }
    restartIdleTimer(true);
    const quint64 taskId = uniqueTimestampMs();
    // A refused task answers "100001" itself; the plug-ins then keep no waiting record.
    if (m_transService1->handoutTask({taskId, ETT_Upload, filepath, QString(), context, {}})) {
        sendTransferResult(transferResultOf(ResultCode::TransferQueued, filepath, quint64(file.size()), taskId),
                           context);
    }
}

void RoFileService::reUploadFile(const QString& filepath, qulonglong context, qulonglong taskID)
{
    restartIdleTimer(true);
    m_transService1->handoutTask({taskID, ETT_Upload, filepath, QString(), context, {}});
}

void RoFileService::pauseUploadFile(const QString&, qulonglong, qulonglong taskID)
{
    m_cancels.mark(taskID);
}

void RoFileService::deleteFile(const QString& filePath, qulonglong context)
{
    restartIdleTimer(true);
    m_transService3->handoutTask({uniqueTimestampMs(), ETT_Delete, filePath, QString(), context, {}});
}

void RoFileService::downloadFile(const QString& srcPath, const QString& dstPath, qulonglong context, bool realDownload)
{
    restartIdleTimer(true);
    m_transService1->handoutTask({uniqueTimestampMs(), ETT_Download, srcPath, dstPath, context, realDownload});
}

void RoFileService::downloadFile(const QString& srcPath, const QString& dstPath, qulonglong context)
{
    downloadFile(srcPath, dstPath, context, true);
}

void RoFileService::shareText(const QString& text, qulonglong context, qulonglong taskID)
{
    restartIdleTimer(true);
    quint64 taskId = taskID;
    if (taskId == 0) {
        taskId = uniqueTimestampMs();
        sendTransferResult(transferResultOf(ResultCode::TransferQueued, text, 0, taskId, TransferType::SharedText),
                           context);
    }
    m_transService1->handoutTask({taskId, ETT_ShareText, text, QString(), context, {}});
}

qulonglong RoFileService::openFile(const QString& filepath, const QString& appName, qulonglong context)
{
    const QString localCopy = prepareOpenedFileCopy(filepath);
    if (localCopy.isEmpty()) {
        qCWarning(daemonLog).noquote() << "openFile: refused phone path" << filepath;
        sendTransferResult(
            transferResultOf(ResultCode::DownloadTargetUnwritable, filepath, 0, 0, TransferType::OpenedFile), context);
        return 0;
    }
    restartIdleTimer(true);
    m_fileMonitor->removeWatch(localCopy);
    const quint64 taskId = uniqueTimestampMs();
    m_transService3->handoutTask({taskId, ETT_OpenFile, filepath, localCopy, context, appName});
    return taskId;
}

QString RoFileService::prepareOpenedFileCopy(const QString& phonePath) const
{
    const QString cache = cachePath(m_hostId);
    if (cache.isEmpty()) {
        return QString();
    }
    const QString localCopy = QDir::cleanPath(cache + QLatin1Char('/') + phonePath);
    if (!isStrictlyInside(cache, localCopy) || passesSymbolicLink(cache, localCopy)) {
        return QString();
    }
    const QString folder = QFileInfo(localCopy).absolutePath();
    if (!QDir().mkpath(folder)) {
        return QString();
    }
    const QString canonicalCache = QFileInfo(cache).canonicalFilePath();
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    if (canonicalFolder != canonicalCache && !isStrictlyInside(canonicalCache, canonicalFolder)) {
        return QString();
    }
    return localCopy;
}

void RoFileService::uploadBatchFile(const QString& uuid, const QString& filepath, qulonglong context, bool flag)
{
    if (m_batchSenders->isDropped(uuid)) {
        refuseBatchFile(uuid);
        return;
    }
    if (!checkMatched()) {
        qInfo() << "not connected";
        handleTransferResult(transferResultOf(ResultCode::NoPhoneMatched), 0);
        // The part already gathered would go as the whole batch once a phone is back.
        m_batchSenders->drop(uuid, QStringLiteral("no phone for a file of batch %1").arg(uuid.left(64)), filepath,
                             context);
        refuseBatchFile(uuid);
        return;
    }
    BatchFileManager* batches = BatchFileManager::instance();
    batches->addBatchFile(uuid, filepath);
    if (!flag) {
        m_batchSenders->fileSent(uuid, calledFromDBus() ? message().service() : QString(), context);
        return;
    }
    m_batchSenders->closed(uuid);
    answerAtOnce();
    qInfo() << "get batch task!!!";
    const QString folder = batchFolderOf(filepath);
    const quint64 taskId = uniqueTimestampMs();
    if (!batches->addSubFiles(taskId, uuid)) {
        sendTransferResult(transferResultOf(ResultCode::FolderNotUploadable), context);
        return;
    }
    qInfo() << "insert batch file to db finish!!!";
    restartIdleTimer(true);
    // The size is told once, as the upload is queued: nothing is kept of it for the upload's life.
    const qint64 size = batches->batchSize(taskId);
    batches->removeBatch(taskId);
    if (m_transService1->handoutTask({taskId, ETT_UploadBatch, folder, QString(), context, QString()})) {
        sendTransferResult(transferResultOf(ResultCode::TransferQueued, folder, quint64(size), taskId), context);
    }
}

// The plug-ins were told of the drop as it happened; a caller learns of it from the error.
void RoFileService::refuseBatchFile(const QString& uuid)
{
    if (calledFromDBus()) {
        sendErrorReply(QStringLiteral("com.vorlen.daemon.Error.BatchDropped"),
                       QStringLiteral("batch %1 was dropped; its files are not sent").arg(uuid.left(64)));
    }
}

// A batch that never got a task is failed under a task id of its own, which no record has yet.
void RoFileService::reportDroppedBatch(const QString& folder, quint64 bytes, qulonglong context)
{
    sendTransferResult(transferResultOf(ResultCode::UploadTransferError, folder, bytes, uniqueTimestampMs(),
                                        TransferType::DroppedBatch),
                       context);
}

void RoFileService::answerAtOnce()
{
    if (!calledFromDBus() || !message().isReplyRequired()) {
        return;
    }
    setDelayedReply(true);
    connection().send(message().createReply());
}

void RoFileService::reUploadBatchFile(qulonglong taskID, const QString& filepath, qulonglong context)
{
    restartIdleTimer(true);
    m_transService1->handoutTask({taskID, ETT_UploadBatch, filepath, QString(), context, {}});
}

void RoFileService::downloadCopyFile(const QString& uuid, const QString& srcPath, const QString& dstPath,
                                     qulonglong context, bool flag)
{
    if (!checkMatched()) {
        qInfo() << "not connected";
        return;
    }
    m_transService1->downloads().addCopyBatchItem(uuid, srcPath, dstPath);
    if (!flag) {
        return;
    }
    qInfo() << "get batch download task!!!";
    restartIdleTimer(true);
    const quint64 taskId = uniqueTimestampMs();
    if (m_transService1->handoutTask({taskId, ETT_DownloadBatch, uuid, QString(), context, QString()})) {
        m_copyBatches[uuid] = taskId;
    }
}

void RoFileService::cancelDownloadCopyFile(const QString& uuid, qulonglong)
{
    // The batch ends at its flag, so its entry goes with the cancel.
    const auto batch = m_copyBatches.find(uuid);
    if (batch != m_copyBatches.end()) {
        m_cancels.mark(batch.value());
        m_copyBatches.erase(batch);
    }
}

void RoFileService::cancelDownload(const QString& id, qulonglong context)
{
    restartIdleTimer(true);
    m_transService3->handoutTask({uniqueTimestampMs(), ETT_CancelDownload, QString(), id, context, {}});
}

void RoFileService::transWidgetOpt(bool flag)
{
    const quint32 panels = m_historyPanels->update(calledFromDBus() ? message().service() : QString(), flag);
    qInfo() << "transWidgetOpttransWidgetOpt" << flag << panels;
    if (flag && panels == 1) {
        sendTransferResult(transferResultOf(ResultCode::HistoryPanelOpened), 0);
    } else if (!flag && panels == 0) {
        sendTransferResult(transferResultOf(ResultCode::HistoryPanelsClosed), 0);
    }
}

void RoFileService::transmissionDetele(qulonglong taskId)
{
    sendTransferResult(transferResultOf(ResultCode::HistoryItemDeleted, QString(), 0, taskId), 0);
}

void RoFileService::fastTrans(const QString& file, const QString& id, int size)
{
    qInfo() << "Fast Trans:" << file << id << size;
    QStringList& files = m_fastTransFiles[id];
    files.append(file);
    if (files.size() != size) {
        return;
    }
    emit sigFastTransShow(files, id);
    m_transService1->handoutTask({uniqueTimestampMs(), ETT_FastTrans, QString(), QString(), 0, {}});
}

void RoFileService::devList(const QString& devList)
{
    emit sigDevList(devList);
}

void RoFileService::devListUpdate(const QString& devList)
{
    emit sigDevListUpdate(devList);
}

void RoFileService::zidedurEdede(const QStringList& fileList, const QString& dstHostID)
{
    const quint64 taskId = uniqueTimestampMs();
    {
        QMutexLocker lock(&m_shareLock);
        m_sharePeers[taskId] = dstHostID;
    }
    m_transService1->handoutTask(
        {taskId, ETT_ZidedurEdedeCommit, fileList, QString::number(fileList.size()), 0, dstHostID});
    sendTransferResult(transferResultOf(ResultCode::ShareOffered, dstHostID, 0, taskId), 0);
}

void RoFileService::zidedurEdedeConfirm(bool recv, qulonglong taskid, const QString& dstDir)
{
    qInfo() << "zidedurEdedeConfirm" << taskid << dstDir;
    if (!m_shareAnswers.answer(taskid, recv, dstDir)) {
        qInfo() << "zidedurEdedeConfirm: no offer waits for" << taskid;
    }
}

void RoFileService::zidedurEdedeCancel(qulonglong taskID)
{
    QString peer;
    {
        QMutexLocker lock(&m_shareLock);
        peer = m_sharePeers.value(taskID);
    }
    m_transService1->handoutTask({taskID, ETT_ZidedurEdedeCancel, QString(), QString(), 0, peer});
}

void RoFileService::zidedurEdedeQuick()
{
    qInfo() << "zidedurEdedeQuick";
    m_transService1->shareSending().stopDevSearch();
}

void RoFileService::handoutCacheTask(const FileTask& task)
{
    m_transService3->handoutTask(task);
}

void RoFileService::cancelThumbnailTasks(quint64 context)
{
    m_transService2->deleteThumbnailTasks(context);
    m_transService2->clearThumbList();
}
