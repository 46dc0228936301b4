// PhoneUploads: desktop files sent to the phone: the upload tasks, whose attempts are UploadJobs, folder uploads, the
// resume query, and the cancel of uploads and downloads.
#include "phoneuploads.h"

#include "cancelset.h"
#include "folderwalk.h"
#include "httpstatus.h"
#include "livejobs.h"
#include "phonejoblink.h"
#include "phoneprotocol.h"
#include "phonereconnect.h"
#include "resultcodes.h"
#include "reusedclient.h"
#include "sharesending.h"
#include "storage/batchfilemanager.h"
#include "transferresultof.h"
#include "uploadjob.h"
#include "uploadprogress.h"
#include "utils/crypto.h"
#include "utils/daemonsettings.h"
#include "utils/filedigestcache.h"
#include "utils/logtext.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>

#include <optional>

#include <malloc.h>

namespace {

constexpr char kQuitBatch[] = "quit batchfile task";

// Rows of delivered files, marked "success" in one commit with the next delivered file when the last commit is
// recent, so that a folder of small files does not wait for a commit after each one. Whatever is held is marked when
// the run ends, and a crash repeats at most batchRecordIntervalMs of the upload.
class DeliveredRows
{
public:
    DeliveredRows() = default;
    DeliveredRows(const DeliveredRows&) = delete;
    DeliveredRows& operator=(const DeliveredRows&) = delete;
    ~DeliveredRows() { record(); }

    void add(const BatchSubFileRecord& row)
    {
        m_rows.append(row);
        if (!m_lastRecord.isValid() || m_lastRecord.elapsed() >= DaemonSettings::instance().batchRecordIntervalMs()) {
            record();
        }
    }

    void record()
    {
        if (m_rows.isEmpty()) {
            return;
        }
        if (!BatchFileManager::instance()->setSubFilesSuccess(m_rows)) {
            qInfo() << "update subTask 'wait to success' error!!!";
        }
        m_rows.clear();
        m_lastRecord.start();
    }

private:
    QList<BatchSubFileRecord> m_rows;
    QElapsedTimer m_lastRecord;
};

} // namespace

PhoneUploads::PhoneUploads(PhoneJobLink& link, LiveJobs& jobs, PhoneReconnect& reconnect, ShareSending& shareSending)
    : m_jobLink(link), m_liveJobs(jobs), m_reconnect(reconnect), m_shareSending(shareSending)
{
}

bool PhoneUploads::uploadTask(const FileTask& task, bool isCache, bool retry)
{
    ReusedClient client;
    UploadJob job(m_jobLink, task, isCache, client);
    // A pause that came before this upload does not stop it; one that came while it looked for the phone again does.
    if (!retry) {
        job.takeCancel();
    }
    const LiveJobs::Entry live = m_liveJobs.enlist(job);
    if (!job.open()) {
        failUpload(task, retry);
        return false;
    }
    if (isCache && !job.addCacheHeaders()) {
        job.report(QLatin1String(ResultCode::DownloadRefused));
        return true;
    }
    if (!isCache) {
        if (const std::optional<bool> endedWith = prepareResumableUpload(job, task, retry, client)) {
            return *endedWith;
        }
    }
    const httplib::Result reply = job.post(m_reconnect.reconnectedNotice(task.type, retry));
    if (!reply) {
        return endUnansweredUpload(job, task, retry);
    }
    qInfo() << "res status code :" << reply->status;
    if (reply->status == HttpStatus::Ok) {
        job.report(QLatin1String(ResultCode::UploadDone));
        return true;
    }
    qInfo().noquote() << httpReasonPhrase(reply->status);
    const bool conflict = isCache && reply->status == HttpStatus::Conflict;
    job.report(conflict ? QLatin1String(kCacheFileConflict) : QLatin1String(ResultCode::DownloadRefused));
    return true;
}

std::optional<bool> PhoneUploads::prepareResumableUpload(UploadJob& job, const FileTask& task, bool retry,
                                                         ReusedClient& client)
{
    qint64 offset = 0;
    QString fileNameTemp;
    breakpointTask(task, offset, fileNameTemp, client);
    if (!isUploadAuthorized()) {
        emit sigTransferResult(transferResultOf(ResultCode::UploadTransferError, QString(), 0, task.taskId), 0);
        qInfo() << "STATUS_NULLOF_UPLOADFILE";
        return retry;
    }
    if (!job.resumeAt(offset, fileNameTemp)) {
        failUpload(task, retry);
        return false;
    }
    emit sigTransferResult(transferResultOf(ResultCode::UploadStarted, task.arg1.toString(), 0, task.taskId), 0);
    return std::nullopt;
}

bool PhoneUploads::endUnansweredUpload(UploadJob& job, const FileTask& task, bool retry)
{
    // A pause or a cancel ends quietly; its caller asked for it.
    if (job.takeCancel()) {
        if (retry) {
            qInfo() << "quit reconnect";
            m_reconnect.markRetryStopped();
        }
        qInfo() << "upload cancel and quit upload";
        return false;
    }
    const TransferJob::Stop stop = job.sessionStop();
    if (stop != TransferJob::Stop::Interrupted) {
        // A file or a session that changed under the body fails the upload; another attempt would not do better.
        const bool unmatched = job.stoppedBy() == TransferJob::Stop::Unmatched || stop == TransferJob::Stop::Unmatched;
        if (job.shortRead() || unmatched) {
            failUpload(task, retry);
            return false;
        }
        if (!retry) {
            qInfo() << "start  Reconnect";
        }
    }
    m_reconnect.applyNoReply(task, retry, UploadJob::kInterruptedText);
    return false;
}

void PhoneUploads::failUpload(const FileTask& task, bool retry)
{
    emit sigTransferResult(transferResultOf(ResultCode::UploadFailed, QString(), 0, task.taskId), task.context);
    if (retry) {
        m_reconnect.markRetryStopped();
    }
}

// A run allocates and frees blocks for each file on whichever worker runs it, and the C library keeps what was freed
// in that worker's arena: without a trim, each worker that ran a large folder held a few hundred KiB more, and a
// daemon whose folders landed on one worker after another grew with each upload.
void PhoneUploads::uploadBatchTask(const FileTask& task)
{
    runFolderUpload(task);
    malloc_trim(0);
}

void PhoneUploads::runFolderUpload(const FileTask& task)
{
    const QString folder = task.arg1.toString();
    const std::optional<QList<BatchSubFileRecord>> rows = batchRows(task.taskId, folder);
    if (!rows) {
        emitBatchResult(ResultCode::UploadFailed, folder, task.taskId, 0, task.context);
        return;
    }
    // A pause that came before this run does not stop it.
    TransferJob::takeCancel(m_jobLink, task.taskId);
    emitBatchResult(ResultCode::UploadStarted, folder, task.taskId, 0, 0);
    quint64 total = 0;
    quint64 delivered = 0;
    QList<BatchSubFileRecord> waiting;
    for (const BatchSubFileRecord& row : *rows) {
        total += row.size;
        if (row.status == QLatin1String("success")) {
            delivered += row.size;
        } else {
            qInfo().noquote() << "wait info  " + row.info;
            waiting.append(row);
        }
    }
    BatchProgress progress(total, delivered);
    DeliveredRows deliveredRows;
    ReusedClient client;
    bool allDelivered = true;
    for (const BatchSubFileRecord& row : qAsConst(waiting)) {
        qInfo().noquote() << "batchfiletask current file: " + row.info;
        const std::optional<BatchFileOutcome> outcome = uploadBatchRow(task, row, progress, client);
        if (!outcome) {
            return;
        }
        if (*outcome == BatchFileOutcome::Delivered) {
            deliveredRows.add(row);
        }
        allDelivered = allDelivered && *outcome == BatchFileOutcome::Delivered;
        if (TransferJob::isBatchAborted(m_jobLink, task.taskId)) {
            qInfo() << kQuitBatch;
            return;
        }
    }
    deliveredRows.record();
    if (!allDelivered) {
        emitBatchResult(ResultCode::UploadFailed, folder, task.taskId, 0, task.context);
        return;
    }
    // With no waiting row the folder is named instead.
    const QString last = waiting.isEmpty() ? folder : waiting.last().info;
    emitBatchResult(ResultCode::UploadProgress, QFileInfo(last).fileName(), task.taskId, 100, 0);
    emitBatchResult(ResultCode::UploadDone, folder, task.taskId, 0, task.context);
}

// A batch that the daemon dropped before it recorded its files has none: its failed row's resend sends the files below
// its folder as they are now, as a drop of that folder would, never the part gathered before the drop.
std::optional<QList<BatchSubFileRecord>> PhoneUploads::batchRows(quint64 taskId, const QString& folder)
{
    BatchFileManager* batches = BatchFileManager::instance();
    QList<BatchSubFileRecord> rows;
    batches->subFiles(taskId, rows);
    if (!rows.isEmpty()) {
        return rows;
    }
    if (!QFileInfo(folder).isDir()) {
        qInfo().noquote() << QStringLiteral("batch %1 has no files recorded, and its folder %2 is gone: it fails")
                                 .arg(taskId)
                                 .arg(logText(folder));
        return std::nullopt;
    }
    QStringList files;
    visitFolderFiles(
        folder, [&files](const QString& file) { files.append(file); }, [] { return false; });
    qInfo().noquote() << QStringLiteral("batch %1 has no files recorded: it takes the %2 files below its folder")
                             .arg(taskId)
                             .arg(files.size());
    if (!batches->recordSubFiles(taskId, files)) {
        qInfo().noquote()
            << QStringLiteral("batch %1: no file below %2 to send: it fails").arg(taskId).arg(logText(folder));
        return std::nullopt;
    }
    batches->subFiles(taskId, rows);
    return rows;
}

std::optional<PhoneUploads::BatchFileOutcome> PhoneUploads::uploadBatchRow(const FileTask& folder,
                                                                           const BatchSubFileRecord& row,
                                                                           BatchProgress& progress,
                                                                           ReusedClient& client)
{
    const FileTask sub{row.taskId, ETT_Upload, row.info, QString(), 0, 0};
    BatchFileOutcome outcome = BatchFileOutcome::Failed;
    const auto attempt = [&](bool retry) {
        outcome = uploadBatchFile(sub, folder, progress, retry, client);
        return outcome != BatchFileOutcome::Failed;
    };
    const auto aborted = [&] {
        if (!isUploadAuthorized()) {
            emitBatchResult(ResultCode::UploadTransferError, folder.arg1.toString(), folder.taskId, 0, 0);
            return true;
        }
        if (!TransferJob::isBatchAborted(m_jobLink, folder.taskId)) {
            return false;
        }
        qInfo() << kQuitBatch;
        return true;
    };
    switch (m_reconnect.attemptBatchFile(attempt, aborted)) {
    case PhoneReconnect::BatchFileEnd::Done:
        return outcome;
    case PhoneReconnect::BatchFileEnd::GivenUp:
        qInfo() << "upload batchtask error,stop upload!!!";
        emitBatchResult(ResultCode::UploadFailed, folder.arg1.toString(), folder.taskId, 0, folder.context);
        m_reconnect.reportGivenUp();
        return std::nullopt;
    case PhoneReconnect::BatchFileEnd::Aborted:
        break;
    }
    return std::nullopt;
}

PhoneUploads::BatchFileOutcome PhoneUploads::uploadBatchFile(const FileTask& sub, const FileTask& parent,
                                                             BatchProgress& progress, bool retry, ReusedClient& client)
{
    UploadJob job(m_jobLink, sub, false, client);
    const LiveJobs::Entry live = m_liveJobs.enlist(job);
    job.joinFolder(parent.taskId, progress);
    if (!job.open()) {
        return BatchFileOutcome::Skipped;
    }
    qint64 offset = 0;
    QString fileNameTemp;
    breakpointTask(sub, offset, fileNameTemp, client);
    if (!isUploadAuthorized()) {
        return BatchFileOutcome::Failed;
    }
    if (!job.resumeAt(offset, fileNameTemp)) {
        return BatchFileOutcome::Skipped;
    }
    qInfo() << "offset size: " << offset;
    const httplib::Result reply = job.post(m_reconnect.reconnectedNotice(parent.type, retry));
    if (!reply) {
        return endUnansweredBatchFile(job, parent);
    }
    qInfo().noquote() << "res status code :" << reply->status << httpReasonPhrase(reply->status);
    if (reply->status != HttpStatus::Ok) {
        return BatchFileOutcome::Refused;
    }
    progress.fileDelivered();
    return BatchFileOutcome::Delivered;
}

PhoneUploads::BatchFileOutcome PhoneUploads::endUnansweredBatchFile(const UploadJob& job, const FileTask& parent)
{
    if (job.shortRead()) {
        return BatchFileOutcome::Skipped;
    }
    // The cancel flag stays for the run's own stop test; a cancel is told before an interrupted session.
    if (TransferJob::sessionStop(m_jobLink, parent.taskId, false, false) == TransferJob::Stop::Cancelled) {
        qInfo() << "upload cancel and quit upload";
    } else if (job.sessionStop() == TransferJob::Stop::Interrupted) {
        qInfo() << UploadJob::kInterruptedText;
    } else {
        setUploadAuthorized(true);
    }
    return BatchFileOutcome::Failed;
}

void PhoneUploads::emitBatchResult(const char* code, const QString& info, quint64 folderId, int progress,
                                   quint64 context)
{
    emit sigTransferResult(progressResultOf(QLatin1String(code), info, folderId, progress), context);
}

void PhoneUploads::breakpointTask(const FileTask& task, qint64& offset, QString& fileNameTemp, ReusedClient& client)
{
    offset = 0;
    const QString path = task.arg1.toString();
    if (task.type != ETT_Upload || path.isEmpty()) {
        return;
    }
    httplib::Headers headers;
    m_jobLink.setTicketHeaders(headers);
    headers.emplace("name", PhoneProtocol::percentEncodeUtf8(QFileInfo(path).fileName()).toStdString());
    headers.emplace("hash", cachedFileSha1Hex(path).toStdString());
    headers.emplace("taskID", std::to_string(task.taskId));
    const std::chrono::milliseconds timeout(DaemonSettings::instance().resumeQueryTimeoutMs());
    PhoneClient& phone = m_jobLink.phoneClient(client, {timeout, timeout, timeout});
    const httplib::Result reply = phone.post("/breakpointTransmission", headers, "{}", "text/json");
    if (phone.outcome(reply).isNoReply()) {
        return;
    }
    if (reply->status == HttpStatus::Unauthorized) {
        emit sigTransferResult(transferResultOf(ResultCode::UploadRefused), 0);
        setUploadAuthorized(false);
        return;
    }
    setUploadAuthorized(true);
    if (reply->status != HttpStatus::Ok) {
        qInfo().noquote() << "breakpointTask:" << httpReasonPhrase(reply->status);
        return;
    }
    bool isNumber = false;
    const qulonglong held = QString::fromStdString(reply->get_header_value("offSet")).toULongLong(&isNumber);
    offset = isNumber ? qint64(qMin<qulonglong>(held, std::numeric_limits<qint64>::max())) : 0;
    fileNameTemp = QString::fromStdString(reply->get_header_value("fileNameTemp"));
}

void PhoneUploads::canceUploadTask(const FileTask& task)
{
    const QString idText = task.arg2.toString();
    const quint64 id = idText.toULongLong();
    switch (task.type) {
    case ETT_CancelUpload:
        // The upload stops at its next block whatever the phone answers.
        m_jobLink.cancels().mark(id);
        sendCancelUpload(idText);
        emit sigTransferResult(transferResultOf(ResultCode::UploadCancelled, QString(), 0, id), 0);
        return;
    case ETT_CancelDownload:
        m_jobLink.cancels().mark(id);
        return;
    case ETT_ZidedurEdedeCancel:
        // Marked first: the peer ends a waiting offer as it takes the cancel, and the offer's job must find the
        // mark then, or it reports the offer refused.
        m_jobLink.cancels().mark(task.taskId);
        m_shareSending.zidedurEdedeRecvCancelTask(task);
        return;
    default:
        return;
    }
}

void PhoneUploads::sendCancelUpload(const QString& idText)
{
    const QByteArray uploadTime = idText.toUtf8();
    if (!PhoneProtocol::isSafeHeaderValue(uploadTime)) {
        qInfo() << "canceUploadTask: an id with control characters is not sent";
        return;
    }
    httplib::Headers headers{{"uploadtime", uploadTime.toStdString()}};
    const std::chrono::milliseconds timeout(DaemonSettings::instance().cancelRequestTimeoutMs());
    ClientTimeouts timeouts;
    timeouts.read = timeout;
    timeouts.write = timeout;
    const std::unique_ptr<PhoneClient> client = m_jobLink.phoneClient(timeouts);
    const RequestOutcome outcome =
        client->outcome(client->post("/cancelupload", headers, "", "application/x-www-form-urlencoded"));
    if (outcome.code == 0) {
        qInfo().noquote() << "canceUploadTask success,task id :" + idText;
    } else if (outcome.isRefusal()) {
        qInfo() << "canceUploadTask failed";
    }
}

void PhoneUploads::folderNotUploadableTask(const FileTask&)
{
    emit sigTransferResult(transferResultOf(ResultCode::FolderNotUploadable), 0);
}
