// RoFileService: the bus methods that become tasks of the transport services, their immediate answers, and the
// state kept between a call and its task (cancel flags, copy batches, fast transfers, quick-share answers).
#include "rofileservice.h"

#include "batchsenders.h"
#include "callerholdings.h"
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

#include <algorithm>
#include <utility>

namespace {

// Both paths cleaned: neither ends with "/".
bool isStrictlyInside(const QString& folder, const QString& path)
{
    // The added "/" keeps out neighbours with the same beginning: for /c/ab the path /c/abc/x is
    // not inside, and neither is /c/ab itself.
    return path.startsWith(folder + QLatin1Char('/'));
}

// Whether a component of path below folder, as far as it exists, is a symbolic link.
bool passesSymbolicLink(const QString& folder, const QString& path)
{
    // Walks down one component at a time: for /c and /c/a/b it looks at /c/a, then at /c/a/b. The
    // folder itself is not examined. The path must already be known to lie strictly inside, since
    // it is cut by the folder's length.
    QString prefix = folder;
    for (const QString& component : path.mid(folder.size() + 1).split(QLatin1Char('/'))) {
        prefix += QLatin1Char('/') + component;
        const QFileInfo entry(prefix);
        // Asked before exists(), which follows links: a link whose target is missing would
        // otherwise count as absent and end the walk unnoticed.
        if (entry.isSymLink()) {
            return true;
        }
        // Below a missing component there is nothing left that could be a link.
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

// Returns nothing itself; the listing comes back through handleFileCatalog. As in the methods
// below, an overlong argument ends the call before the idle timer is restarted, so a refused call
// does not keep the session alive.
void RoFileService::listCatalog(const QString& filepath, qulonglong context)
{
    if (refuseOverlong({filepath}, {})) {
        return;
    }
    restartIdleTimer(true);
    m_transService3->handoutTask({uniqueTimestampMs(), ETT_ListCatalog, filepath, QString(), context, {}});
}

// Goes to m_transService2, the service in which cancelThumbnailTasks drops the tasks of a context.
void RoFileService::thumbnail(const QString& srcPath, const QString& dstPath, qulonglong context)
{
    if (refuseOverlong({srcPath, dstPath}, {})) {
        return;
    }
    restartIdleTimer(true);
    m_transService2->handoutTask({uniqueTimestampMs(), ETT_Thumbnail, srcPath, dstPath, context, {}});
}

// The source is held to the limits for paths, the new name to the limit for a single name.
void RoFileService::renameFile(const QString& srcPath, const QString& dstName, qulonglong context)
{
    if (refuseOverlong({srcPath}, {dstName})) {
        return;
    }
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

// A local file that does not exist ends the call with a log line only: no task, no result and no
// restart of the idle timer.
void RoFileService::uploadFile(const QString& filepath, qulonglong context)
{
    if (refuseOverlong({filepath}, {})) {
        return;
    }
    const QFileInfo file(filepath);
    if (!file.exists()) {
        qCWarning(daemonLog).noquote() << "upload file task: " + logText(filepath) + " not exist!";
        return;
    }
    restartIdleTimer(true);
    // Taken before the hand-out because the task and its TransferQueued result must carry the same
    // id. Later calls such as pauseUploadFile and reUploadFile name the upload by it.
    const quint64 taskId = uniqueTimestampMs();
    // A refused task answers "100001" itself; the plug-ins then keep no waiting record.
    if (m_transService1->handoutTask({taskId, ETT_Upload, filepath, QString(), context, {}})) {
        sendTransferResult(transferResultOf(ResultCode::TransferQueued, filepath, quint64(file.size()), taskId),
                           context);
    }
}

// Works under the caller's task id, so the upload keeps its identity. No TransferQueued goes out
// for it, unlike for a new upload.
void RoFileService::reUploadFile(const QString& filepath, qulonglong context, qulonglong taskID)
{
    if (refuseOverlong({filepath}, {})) {
        return;
    }
    restartIdleTimer(true);
    handOutResend({taskID, ETT_Upload, filepath, QString(), context, {}});
}

// The plug-ins show a resent row as sending from the call on: one that no phone can take fails at once, beside the
// "100001" that tells why. A resend of a task still queued or running is that task's.
void RoFileService::handOutResend(const FileTask& task)
{
    // Read before the hand-out, so that it describes the moment the task was offered. Only a
    // refusal without a phone is reported as a failure; with a phone matched, a refused task may
    // be one that is already queued or running.
    const bool phoneMatched = checkMatched();
    if (!m_transService1->handoutTask(task) && !phoneMatched) {
        sendTransferResult(transferResultOf(ResultCode::UploadFailed, task.arg1.toString(), 0, task.taskId),
                           task.context);
    }
}

// Queues nothing and tells the bus nothing: it only leaves a mark under the task id. stop() clears
// these marks with the session.
void RoFileService::pauseUploadFile(const QString&, qulonglong, qulonglong taskID)
{
    m_cancels.mark(taskID);
}

void RoFileService::deleteFile(const QString& filePath, qulonglong context)
{
    if (refuseOverlong({filePath}, {})) {
        return;
    }
    restartIdleTimer(true);
    m_transService3->handoutTask({uniqueTimestampMs(), ETT_Delete, filePath, QString(), context, {}});
}

// The realDownload flag travels in the task's last field; the shorter overload sets it to true.
void RoFileService::downloadFile(const QString& srcPath, const QString& dstPath, qulonglong context, bool realDownload)
{
    if (refuseOverlong({srcPath, dstPath}, {})) {
        return;
    }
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
    // Id 0 means a new text, which gets its own id and is announced as queued before the hand-out.
    // Any other id is a resend of a text already announced, so only the task goes out.
    if (taskId == 0) {
        taskId = uniqueTimestampMs();
        sendTransferResult(transferResultOf(ResultCode::TransferQueued, text, 0, taskId, TransferType::SharedText),
                           context);
    }
    m_transService1->handoutTask({taskId, ETT_ShareText, text, QString(), context, {}});
}

// Fetches a phone file into the local cache; the opening itself happens in handleCacheResult once
// the download is done. Returns the task id, or 0 if the call was refused. A path that cannot be
// placed in the cache is also reported as a result.
qulonglong RoFileService::openFile(const QString& filepath, const QString& appName, qulonglong context)
{
    if (refuseOverlong({filepath}, {})) {
        return 0;
    }
    const QString localCopy = prepareOpenedFileCopy(filepath);
    if (localCopy.isEmpty()) {
        qCWarning(daemonLog).noquote() << "openFile: refused phone path" << logText(filepath);
        sendTransferResult(
            transferResultOf(ResultCode::DownloadTargetUnwritable, filepath, 0, 0, TransferType::OpenedFile), context);
        return 0;
    }
    restartIdleTimer(true);
    // Must come before the download writes to this path, or the writing would look like a save by
    // the user and be sent back to the phone.
    m_fileMonitor->removeWatch(localCopy);
    const quint64 taskId = uniqueTimestampMs();
    m_transService3->handoutTask({taskId, ETT_OpenFile, filepath, localCopy, context, appName});
    return taskId;
}

// Maps a phone path to a place below this host's cache and creates the folder for it. An empty
// string means that the path cannot be used. With the cache /c/h, the path /DCIM/a.jpg becomes
// /c/h/DCIM/a.jpg, while /../../x is cleaned to /x and refused.
QString RoFileService::prepareOpenedFileCopy(const QString& phonePath) const
{
    const QString cache = cachePath(m_hostId);
    if (cache.isEmpty()) {
        return QString();
    }
    const QString localCopy = QDir::cleanPath(cache + QLatin1Char('/') + phonePath);
    // The order matters twice: passesSymbolicLink relies on the path lying inside, and both checks
    // must precede mkpath, which would follow a link and create folders elsewhere.
    if (!isStrictlyInside(cache, localCopy) || passesSymbolicLink(cache, localCopy)) {
        return QString();
    }
    const QString folder = QFileInfo(localCopy).absolutePath();
    if (!QDir().mkpath(folder)) {
        return QString();
    }
    // Repeated on resolved paths now that the folder exists, as canonicalFilePath is empty for a
    // missing one. Equality is allowed because a file at the top of the phone, such as /a.jpg, has
    // the cache itself as its folder.
    const QString canonicalCache = QFileInfo(cache).canonicalFilePath();
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    if (canonicalFolder != canonicalCache && !isStrictlyInside(canonicalCache, canonicalFolder)) {
        return QString();
    }
    return localCopy;
}

// Gathers the files of one batch over many calls that share a uuid; the call with flag set brings
// the last file and turns the batch into a single upload task. A file that cannot be taken drops
// the whole batch, so that no part of it is sent as if it were complete.
void RoFileService::uploadBatchFile(const QString& uuid, const QString& filepath, qulonglong context, bool flag)
{
    if (refuseOverlong({}, {uuid})) {
        return;
    }
    // Asked first, because the remaining files of a dropped batch may still be arriving and would
    // otherwise begin a new batch under the old uuid.
    if (m_batchSenders->isDropped(uuid)) {
        refuseBatchFile(uuid);
        return;
    }
    // Without this file the batch would go as if whole: it goes not at all.
    if (refuseOverlong({filepath}, {})) {
        m_batchSenders->drop(uuid, QStringLiteral("a path of batch %1 is too long").arg(uuid), QString(), context);
        return;
    }
    const QString caller = callerName();
    // Calls of a caller that has left may still be waiting in the queue. Taking them would gather
    // a batch that nobody finishes.
    if (m_callerHoldings->isDropped(caller)) {
        m_batchSenders->drop(uuid, QStringLiteral("%1 sent a file of batch %2 after it left").arg(caller, uuid),
                             QString(), context);
        refuseBatchFile(uuid);
        return;
    }
    if (!checkMatched()) {
        qInfo() << "not connected";
        // Goes through handleTransferResult, not straight out, so that it stays behind results
        // still waiting for a check of the opened files.
        handleTransferResult(transferResultOf(ResultCode::NoPhoneMatched), 0);
        // The part already gathered would go as the whole batch once a phone is back.
        m_batchSenders->drop(uuid, QStringLiteral("no phone for a file of batch %1").arg(uuid), filepath, context);
        refuseBatchFile(uuid);
        return;
    }
    BatchFileManager* batches = BatchFileManager::instance();
    // Comes before the test of flag, since the last file belongs to the batch as well.
    batches->addBatchFile(uuid, filepath);
    if (!flag) {
        m_batchSenders->fileSent(uuid, caller, context);
        return;
    }
    m_batchSenders->closed(uuid);
    // Answers the caller before the longer work of collecting the batch. From here on, failures
    // can only be told as transfer results, no longer as an error reply.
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
    // Has to follow batchSize, which reads the batch under the same task id.
    batches->removeBatch(taskId);
    if (m_transService1->handoutTask({taskId, ETT_UploadBatch, folder, QString(), context, QString()})) {
        sendTransferResult(transferResultOf(ResultCode::TransferQueued, folder, quint64(size), taskId), context);
    }
}

// The caller's name on the bus, or an empty string when the method was called from within the
// process, where there is no message to ask.
QString RoFileService::callerName() const
{
    return calledFromDBus() ? message().service() : QString();
}

// True means that the call is refused and, if it came over the bus, already answered with an
// error; the caller then has to return without doing anything. An empty list passes, so each
// method gives only the kind of argument it has.
bool RoFileService::refuseOverlong(const QStringList& paths, const QStringList& names)
{
    if (std::all_of(paths.cbegin(), paths.cend(), withinPathLimits) &&
        std::all_of(names.cbegin(), names.cend(), withinNameLimit)) {
        return false;
    }
    qInfo().noquote() << QStringLiteral("%1: a path or name longer than the system allows; the call is refused")
                             .arg(calledFromDBus() ? message().member() : QStringLiteral("a call"));
    if (calledFromDBus()) {
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("a path or name is longer than the system allows"));
    }
    return true;
}

void RoFileService::refuseLateCall()
{
    if (calledFromDBus()) {
        sendErrorReply(QStringLiteral("com.vorlen.daemon.Error.CallerLeft"),
                       QStringLiteral("the caller left the bus; its call is not taken"));
    }
}

// The plug-ins were told of the drop as it happened; a caller learns of it from the error.
void RoFileService::refuseBatchFile(const QString& uuid)
{
    // The uuid is the caller's own text, so it is cut to 64 characters to keep the reply short.
    if (calledFromDBus()) {
        sendErrorReply(QStringLiteral("com.vorlen.daemon.Error.BatchDropped"),
                       QStringLiteral("batch %1 was dropped; its files are not sent").arg(uuid.left(64)));
    }
}

// A batch that never got a task is failed under a task id of its own, which no record has yet. The dock records it
// for the phone connected: a drop while none is matched (a daemon the bus started for a batch's last file, before its
// phone is back) is told once one is.
void RoFileService::reportDroppedBatch(const QString& folder, quint64 bytes, qulonglong context)
{
    const TransferResult failed = transferResultOf(ResultCode::UploadTransferError, folder, bytes, uniqueTimestampMs(),
                                                   TransferType::DroppedBatch);
    if (checkMatched()) {
        sendTransferResult(failed, context);
        return;
    }
    // The list is bounded: when it is full the oldest entry gives way, so the latest drops are the
    // ones a phone gets to hear of.
    if (m_dropsForTheNextPhone.size() >= kDropsKeptForTheNextPhone) {
        qInfo() << "a dropped batch waiting for a phone is not reported: more came since";
        m_dropsForTheNextPhone.removeFirst();
    }
    m_dropsForTheNextPhone.append({failed, context});
}

void RoFileService::reportDropsToTheNewPhone()
{
    // The exchange empties the member before the first result goes out. Each drop is told once,
    // and one added meanwhile lands in the new list without disturbing this loop.
    for (const auto& [failed, context] : std::exchange(m_dropsForTheNextPhone, {})) {
        sendTransferResult(failed, context);
    }
}

void RoFileService::answerAtOnce()
{
    if (!calledFromDBus() || !message().isReplyRequired()) {
        return;
    }
    // Tells Qt not to send its own reply when the method returns; without it the caller would be
    // answered twice.
    setDelayedReply(true);
    connection().send(message().createReply());
}

void RoFileService::reUploadBatchFile(qulonglong taskID, const QString& filepath, qulonglong context)
{
    if (refuseOverlong({filepath}, {})) {
        return;
    }
    restartIdleTimer(true);
    handOutResend({taskID, ETT_UploadBatch, filepath, QString(), context, {}});
}

// Collects pairs of source and target under a uuid until the call with flag set, which brings the
// last pair and starts one download task for all of them. Without a matched phone, the pairs
// gathered so far are given up.
void RoFileService::downloadCopyFile(const QString& uuid, const QString& srcPath, const QString& dstPath,
                                     qulonglong context, bool flag)
{
    if (refuseOverlong({srcPath, dstPath}, {uuid})) {
        return;
    }
    if (!checkMatched()) {
        qInfo() << "not connected";
        // No task will take what the batch gathered.
        dropCopyBatch(uuid);
        return;
    }
    if (!flag) {
        // Ties the unfinished batch to its caller, so that releaseAbandoned can clear it if the
        // caller leaves. A false return means the caller has already left.
        if (!m_callerHoldings->hold(CallerHoldings::Kind::CopyBatch, uuid, callerName())) {
            refuseLateCall();
            return;
        }
        m_transService1->downloads().addCopyBatchItem(uuid, srcPath, dstPath);
        return;
    }
    m_callerHoldings->release(CallerHoldings::Kind::CopyBatch, uuid);
    // Takes the pairs out of the store, so the uuid is free again. The list is flat, source then
    // target: two earlier files give four entries, and the last file makes six.
    QStringList files = m_transService1->downloads().takeCopyBatch(uuid);
    files << srcPath << dstPath;
    qInfo() << "get batch download task!!!";
    restartIdleTimer(true);
    const quint64 taskId = uniqueTimestampMs();
    if (m_transService1->handoutTask({taskId, ETT_DownloadBatch, uuid, files, context, QString()})) {
        // Noted only for a task that was accepted; cancelDownloadCopyFile finds the running task
        // here, and forgetEnded removes the entry when the task ends.
        m_copyBatches[uuid] = taskId;
    }
}

// Covers both stages of a batch: a task already handed out is marked for cancelling, and pairs
// still being gathered are dropped.
void RoFileService::cancelDownloadCopyFile(const QString& uuid, qulonglong)
{
    // The batch ends at its flag, so its entry goes with the cancel.
    const auto batch = m_copyBatches.find(uuid);
    if (batch != m_copyBatches.end()) {
        m_cancels.mark(batch.value());
        m_copyBatches.erase(batch);
    }
    dropCopyBatch(uuid);
}

// The files gathered for a copy batch before its last file; its task carries them from then on.
void RoFileService::dropCopyBatch(const QString& uuid)
{
    m_callerHoldings->release(CallerHoldings::Kind::CopyBatch, uuid);
    // Each file takes two entries, so six strings count as three files.
    const int dropped = m_transService1->downloads().takeCopyBatch(uuid).size() / 2;
    if (dropped > 0) {
        qInfo().noquote() << QStringLiteral("downloadCopyFile: the %1 files of batch %2 are not copied")
                                 .arg(dropped)
                                 .arg(logText(uuid));
    }
}

// What a caller that left kept unfinished goes; its later calls are refused.
void RoFileService::releaseAbandoned(CallerHoldings::Kind kind, const QString& key)
{
    // There is no default branch, so a compiler that warns about unhandled enumerators will point
    // here when a kind is added.
    switch (kind) {
    case CallerHoldings::Kind::CopyBatch:
        dropCopyBatch(key);
        return;
    case CallerHoldings::Kind::FastTransList:
        m_fastTransFiles.remove(key);
        return;
    case CallerHoldings::Kind::FolderBatch:
        return;
    }
}

void RoFileService::cancelDownload(const QString& id, qulonglong context)
{
    restartIdleTimer(true);
    m_transService3->handoutTask({uniqueTimestampMs(), ETT_CancelDownload, QString(), id, context, {}});
}

// Reports only the first panel to open and the last to close. Opening two gives the counts 1 and 2
// and one HistoryPanelOpened; closing them gives 1 and 0 and one HistoryPanelsClosed.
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

// Collects one file per call under an id until size files are there, then shows the complete list
// and hands out the task. Until then the list belongs to its caller and goes if the caller leaves.
void RoFileService::fastTrans(const QString& file, const QString& id, int size)
{
    if (refuseOverlong({file}, {id})) {
        return;
    }
    if (!m_callerHoldings->hold(CallerHoldings::Kind::FastTransList, id, callerName())) {
        refuseLateCall();
        return;
    }
    qInfo().noquote() << "Fast Trans:" << logText(file) << logText(id) << size;
    // The first file of an id creates its list here.
    QStringList& files = m_fastTransFiles[id];
    files.append(file);
    if (files.size() < size) {
        return;
    }
    m_callerHoldings->release(CallerHoldings::Kind::FastTransList, id);
    // Taken out before the count is judged, so the id starts afresh whether the list is used or
    // dropped.
    const QStringList complete = m_fastTransFiles.take(id);
    // The count can exceed size when the calls disagree: two files sent with size 3 and a third
    // with size 2 make three files where two were announced.
    if (complete.size() != size) {
        qInfo().noquote() << "fastTrans: the list" << logText(id) << "came with more files than" << size
                          << "and is dropped";
        return;
    }
    emit sigFastTransShow(complete, id);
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

// Offers files to another device; no file is sent before handleZidedurEdedeCommitResult brings the
// peer's consent.
void RoFileService::zidedurEdede(const QStringList& fileList, const QString& dstHostID)
{
    if (refuseOverlong(fileList, {})) {
        return;
    }
    const quint64 taskId = uniqueTimestampMs();
    {
        // Held only for the map. It has to be free again before sendTransferResult, because
        // forgetEnded takes the same lock for some codes.
        QMutexLocker lock(&m_shareLock);
        m_sharePeers[taskId] = dstHostID;
    }
    // The number of files goes along as text, so three files are offered as "3".
    m_transService1->handoutTask(
        {taskId, ETT_ZidedurEdedeCommit, fileList, QString::number(fileList.size()), 0, dstHostID});
    sendTransferResult(transferResultOf(ResultCode::ShareOffered, dstHostID, 0, taskId), 0);
}

void RoFileService::zidedurEdedeConfirm(bool recv, qulonglong taskid, const QString& dstDir)
{
    // Comes before the answer is recorded, so an offer refused a folder in this way still waits
    // and can be answered again.
    if (refuseOverlong({dstDir}, {})) {
        return;
    }
    qInfo().noquote() << "zidedurEdedeConfirm" << taskid << logText(dstDir);
    if (!m_shareAnswers.answer(taskid, recv, dstDir)) {
        qInfo() << "zidedurEdedeConfirm: no offer waits for" << taskid;
    }
}

void RoFileService::zidedurEdedeCancel(qulonglong taskID)
{
    QString peer;
    {
        QMutexLocker lock(&m_shareLock);
        // Gives an empty string for an unknown id and adds no entry; the cancel task goes out all
        // the same. A known peer stays in the map until a result that ends the share reaches
        // forgetEnded.
        peer = m_sharePeers.value(taskID);
    }
    m_transService1->handoutTask({taskID, ETT_ZidedurEdedeCancel, QString(), QString(), 0, peer});
}

void RoFileService::zidedurEdedeQuick()
{
    qInfo() << "zidedurEdedeQuick";
    m_transService1->shareSending().stopDevSearch();
}

// Uses the same service as openFile and onPromptReplace, so that cache tasks run in one place and
// their results meet in handleCacheResult.
void RoFileService::handoutCacheTask(const FileTask& task)
{
    m_transService3->handoutTask(task);
}

// Works on the service that thumbnail() hands its tasks to. The first call is limited to the given
// context, the second takes none.
void RoFileService::cancelThumbnailTasks(quint64 context)
{
    m_transService2->deleteThumbnailTasks(context);
    m_transService2->clearThumbList();
}
