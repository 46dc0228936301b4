// RoFileService: the relays of the transport services' results to the bus, and the handling of a phone file
// opened on the desktop when its tasks end.
#include "rofileservice.h"

#include "discovery/mqttthread.h"
#include "phonelink/promptwidget.h"
#include "phonelink/rofilemonitor.h"
#include "phonelink/rotransservice.h"
#include "resultcodes.h"
#include "transferresultof.h"
#include "utils/logtext.h"
#include "utils/randomids.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace {

// Compares the result's code with each listed one and stops at the first match; an empty list
// gives false. Callers use it to pick out the few codes that end a session or a task.
bool hasCode(const TransferResult& result, std::initializer_list<const char*> codes)
{
    for (const char* code : codes) {
        if (result.code == QLatin1String(code)) {
            return true;
        }
    }
    return false;
}

// Asks the desktop's start manager to open a file with an application; the answer is only logged, and nobody
// waits for it.
void launchApp(const QString& appName, const QString& localFile, QObject* owner)
{
    // The bus matches a call by its argument types, so the order and the casts below matter: a
    // string, an unsigned 32-bit time in seconds and a list of strings, which here holds the one
    // file.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("com.vorlen.SessionManager"), QStringLiteral("/com/vorlen/StartManager"),
        QStringLiteral("com.vorlen.StartManager"), QStringLiteral("LaunchApp"));
    call << appName << quint32(QDateTime::currentSecsSinceEpoch()) << QStringList{localFile};
    // asyncCall returns at once. The watcher is a child of owner, so it goes with the owner if no
    // answer has come by then.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), owner);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, owner, [](QDBusPendingCallWatcher* answer) {
        if (answer->isError()) {
            qCWarning(daemonLog).noquote() << "LaunchApp failure" << answer->error().message();
        } else {
            qInfo() << "LaunchApp success";
        }
        // The watcher is the sender of the signal being handled, so it may only be deleted once
        // control is back in the event loop.
        answer->deleteLater();
    });
}

} // namespace

// Call it once for each service: the connections are not unique, so a second call would have every
// result handled twice. Without an explicit type, a signal emitted in another thread is queued to
// this object's thread. The two direct connections run in the emitting thread instead, so what
// they call must bear that.
void RoFileService::connectTransService(RoTransService* service)
{
    connect(service, &RoTransService::sigEchoResult, this, &RoFileService::handleEchoResult);
    connect(service, &RoTransService::sigInterruptResult, this, &RoFileService::handleInterruptResult);
    connect(service, &RoTransService::sigGrantResult, this, &RoFileService::handleGrantResult);
    connect(service, &RoTransService::sigGrantRequest, this, &RoFileService::handleGrantRequest);
    connect(service, &RoTransService::sigFileCatalog, this, &RoFileService::handleFileCatalog);
    connect(service, &RoTransService::sigShareText, this, &RoFileService::handleShareText);
    connect(service, &RoTransService::sigTransferResult, this, &RoFileService::handleTransferResult);
    connect(service, &RoTransService::sigMdnsQuery, this, &RoFileService::handleMdnsQuery);
    connect(service, &RoTransService::sigCacheResult, this, &RoFileService::handleCacheResult);
    connect(service, &RoTransService::sigDifferentTesselIdConnectionRequest, this,
            &RoFileService::handleDifferentTesselIdRequest);
    connect(service, &RoTransService::sigDevList, this, &RoFileService::devList);
    connect(service, &RoTransService::sigDevListUpdate, this, &RoFileService::devListUpdate);
    connect(service, &RoTransService::sigQuiklyShareCommitResult, this, &RoFileService::handleZidedurEdedeCommitResult);
    connect(service, &RoTransService::sigQuiklyShareCommitRequest, this,
            &RoFileService::handleZidedurEdedeCommitRequest);
    // Queued like the results: the thumbnail queue takes the drop from any thread, and the worker need not wait.
    connect(service, &RoTransService::sigCancelThumbnailTasks, this, &RoFileService::cancelThumbnailTasks);
    // Direct, so that the new address is stored before the emit returns and the emitting thread
    // goes on with it. setPhoneUrl takes the phone lock for this reason.
    connect(service, &RoTransService::sigPhoneMoved, this, &RoFileService::setPhoneUrl, Qt::DirectConnection);
    connect(
        service, &RoTransService::sigN2nTicketReleased, this, [this] { emit m_mqttThread->sigStopN2N(); },
        Qt::DirectConnection);
}

void RoFileService::handleFileCatalog(const QStringList& fileList, qulonglong context)
{
    emit sigListCatalog(fileList, context);
}

// Received text counts as activity and keeps the session from idling out. The result names the
// text's own task, but it goes out with context 0, whatever context came with the signal.
void RoFileService::handleShareText(qulonglong taskId, const QString& text, qulonglong)
{
    restartIdleTimer(true);
    sendTransferResult(transferResultOf(ResultCode::TextReceived, text, 0, taskId), 0);
}

// Even a result that needs no check passes through afterOpenFilesCheck: while an earlier result
// still waits for its check, this one has to line up behind it instead of overtaking it on the
// bus.
void RoFileService::handleTransferResult(const TransferResult& result, qulonglong context)
{
    const bool sessionEnds = hasCode(result, {ResultCode::HeartbeatLost, ResultCode::ReconnectFailed});
    // The result and the context are captured by value, since the step may run long after this
    // call has returned.
    afterOpenFilesCheck(sessionEnds, [this, result, context] { sendTransferResult(result, context); });
}

// Clears what is kept for an ended task before the signal goes out, so a listener that calls back
// at once no longer finds it.
void RoFileService::sendTransferResult(const TransferResult& result, qulonglong context)
{
    forgetEnded(result);
    emit sigTransferResult(result, context);
}

// The code tells which kind of task has ended, and so which store may hold an entry for it: the
// peers of shares sent, the answers to shares offered here, or the copy batches. With any other
// code the entries stay, as the task still needs them.
void RoFileService::forgetEnded(const TransferResult& result)
{
    const quint64 taskId = result.taskId;
    // Id 0 stands for no task. The results of opened files carry it, so their DownloadDone leaves
    // the copy batches alone.
    if (taskId == 0) {
        return;
    }
    if (hasCode(result, {ResultCode::ShareRefused, ResultCode::ShareSent, ResultCode::ShareSendFailed,
                         ResultCode::ShareSendCancelled})) {
        QMutexLocker lock(&m_shareLock);
        m_sharePeers.remove(taskId);
    } else if (hasCode(result, {ResultCode::ShareReceived, ResultCode::ShareOfferEnded})) {
        m_shareAnswers.forget(taskId);
    } else if (hasCode(result, {ResultCode::DownloadDone, ResultCode::DownloadRefused})) {
        // The map leads from batch uuid to task id, so an ended task is found by its value. The
        // loop header has no increment because erase already returns the next entry: with a→5 and
        // b→7, task 5 erases a, goes on to b and keeps it.
        for (auto batch = m_copyBatches.begin(); batch != m_copyBatches.end();) {
            batch = batch.value() == taskId ? m_copyBatches.erase(batch) : std::next(batch);
        }
    }
}

// Continues what zidedurEdede began, under the same task id. A refusal ends the share, and its
// ShareRefused result also removes the stored peer; an acceptance hands out the sending itself.
void RoFileService::handleZidedurEdedeCommitResult(bool accepted, qulonglong taskid, const QStringList& fileList,
                                                   qulonglong context, const QString& address)
{
    if (!accepted) {
        qCWarning(daemonLog) << "receiver refuse this quickly share";
        sendTransferResult(transferResultOf(ResultCode::ShareRefused, QString(), 0, taskid), 0);
        return;
    }
    qInfo() << " start quickly share send file";
    // Keeping the offer's id lets zidedurEdedeCancel still find the peer while the files are being
    // sent: ShareAccepted is not among the codes that remove it.
    m_transService1->handoutTask({taskid, ETT_ZidedurEdedeSend, fileList, QString(), context, address});
    sendTransferResult(transferResultOf(ResultCode::ShareAccepted, QString(), 0, taskid), 0);
}

void RoFileService::handleZidedurEdedeCommitRequest(qulonglong taskid, const QString& senderName,
                                                    const QString& sendCount, bool autoSave, int filesType,
                                                    const QString& base64Top, const QString& base64Bottom)
{
    // Comes before the result goes out, because the user's answer in zidedurEdedeConfirm is
    // matched against m_shareAnswers by this task id.
    m_shareAnswers.show(taskid);
    // The texts come from the peer: the document escapes them.
    const QJsonObject offer{{QStringLiteral("fileType"), filesType},
                            {QStringLiteral("base64Top"), base64Top},
                            {QStringLiteral("base64Bottom"), base64Bottom},
                            {QStringLiteral("senderName"), senderName}};
    bool isNumber = false;
    // The count arrives as text and travels on in the size field of the result: "12" gives 12,
    // while "abc" clears isNumber and gives 0.
    const quint64 fileCount = sendCount.toULongLong(&isNumber);
    const char* code = autoSave ? ResultCode::ShareOfferAutoSave : ResultCode::ShareOfferArrived;
    sendTransferResult(transferResultOf(code, QString::fromUtf8(QJsonDocument(offer).toJson(QJsonDocument::Indented)),
                                        isNumber ? fileCount : 0, taskid),
                       0);
}

void RoFileService::handleCacheResult(const CacheResult& result)
{
    qInfo() << "handleCacheResult" << result.type << result.code;
    switch (result.type) {
    case ETT_OpenFile:
        // Sent for failures too, so the bus learns how the opening ended. It has size 0 and task
        // id 0; the context tells the caller which request it belongs to.
        sendTransferResult(transferResultOf(result.code, result.localFile, 0, 0, TransferType::OpenedFile),
                           result.context);
        if (result.code != QLatin1String(ResultCode::DownloadDone)) {
            qCWarning(daemonLog) << "open file failed:" << result.code;
            return;
        }
        openCachedFile(result);
        return;
    case ETT_UploadCache:
        qInfo() << "########### handleCacheResult ETT_UploadCache" << result.code;
        // A conflict leaves the watch as it is until the user has chosen; the handler of the
        // pressed button then sees to it.
        if (result.code == QLatin1String(kCacheFileConflict)) {
            askReplacement(result);
        } else {
            m_fileMonitor->updateWatch(result.context, result.etag);
        }
        return;
    case ETT_RenameCache:
        m_fileMonitor->updateWatch(result.context, result.etag);
        return;
    default:
        return;
    }
}

// Whichever application opens the copy, its saves go back to the phone.
void RoFileService::openCachedFile(const CacheResult& result)
{
    // Comes before the application starts, so that a save made right after opening already meets a
    // watch. openFile took the earlier watch on this path off before the download.
    m_fileMonitor->addWatch(result.localFile, result.remoteFile, result.etag);
    if (!result.appName.isEmpty()) {
        launchApp(result.appName, result.localFile, this);
        return;
    }
    if (!m_urlOpener(QUrl::fromLocalFile(result.localFile))) {
        qInfo() << "no default application opened" << result.localFile;
    }
}

// Shows the question and returns without waiting. The dialog has no parent and deletes itself on
// closing, so the button handlers call close() last. Each connection holds its own copy of the
// result, which must outlive this call.
void RoFileService::askReplacement(const CacheResult& result)
{
    auto* prompt = new PromptWidget(FileReplacement);
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    // As tall as its texts need in the language shown, at least 380 x 130.
    prompt->setMinimumSize(380, 130);
    connect(prompt, &PromptWidget::sigReplace, this, [this, result, prompt] { onPromptReplace(result, prompt); });
    connect(prompt, &PromptWidget::sigKeep, this, [this, result, prompt] { onPromptKeep(result, prompt); });
    connect(prompt, &PromptWidget::sigCancel, this, [this, result, prompt] { onPromptCancel(result, prompt); });
    prompt->show();
}

// Hands the same copy out once more as a cache upload. The watch is not touched here: the new
// task's result comes back to handleCacheResult, which updates it or asks again.
void RoFileService::onPromptReplace(const CacheResult& result, PromptWidget* prompt)
{
    m_transService3->handoutTask(
        {uniqueTimestampMs(), ETT_UploadCache, result.localFile, result.remoteFile, result.context, QString()});
    prompt->close();
}

// Sends the copy as an ordinary upload without naming the phone file it came from. Such a task
// does not come back as a cache result, so the watch has to be updated here.
void RoFileService::onPromptKeep(const CacheResult& result, PromptWidget* prompt)
{
    m_transService1->handoutTask(
        {uniqueTimestampMs(), ETT_Upload, result.localFile, QString(), result.context, QString()});
    qInfo() << "PromptWidget::sigKeep result.localFile" << result.localFile << "result.context" << result.context;
    m_fileMonitor->updateWatch(result.context, QString());
    prompt->close();
}

// Nothing is uploaded, but the watch still has to take over the etag that came with the conflict,
// as handleCacheResult left that out.
void RoFileService::onPromptCancel(const CacheResult& result, PromptWidget* prompt)
{
    m_fileMonitor->updateWatch(result.context, result.etag);
    prompt->close();
}
