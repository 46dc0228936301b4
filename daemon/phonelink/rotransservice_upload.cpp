// RoTransService: desktop files sent to the phone: resumable uploads, folder uploads, uploads of opened phone files'
// copies, the resume query, and the cancel of uploads and downloads.
#include "rotransservice.h"

#include "cancelset.h"

#include "httpstatus.h"
#include "resultcodes.h"
#include "reusedclient.h"
#include "storage/batchfilemanager.h"
#include "transferresultof.h"
#include "uploadprogress.h"
#include "utils/crypto.h"
#include "utils/daemonsettings.h"
#include "utils/filedigestcache.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>

#include <optional>
#include <vector>

namespace {

constexpr char kQuitUpload[] = "The computer disconnect actively and quit upload";
constexpr char kQuitBatch[] = "quit batchfile task";
// Bytes read and written at a time; progress is checked by UploadProgress's own step.
constexpr qint64 kBlockBytes = 256 * 1024;

// Rows of delivered files, marked "success" in one commit with the next delivered file when the last commit is
// recent, so that a folder of small files does not wait for a commit after each one. Whatever is held is marked when
// the run ends, and a crash repeats at most batchRecordIntervalMs of the upload.
class DeliveredRows
{
public:
    DeliveredRows() = default;
    // A copy would hold the same rows and mark them a second time.
    DeliveredRows(const DeliveredRows&) = delete;
    DeliveredRows& operator=(const DeliveredRows&) = delete;
    // Covers the early returns of uploadBatchTask(), for instance after a pause: the files
    // delivered up to then must still be marked, or the next run would send them again.
    ~DeliveredRows() { record(); }

    void add(const BatchSubFileRecord& row)
    {
        m_rows.append(row);
        // The timer is invalid until the first commit, so the first row is recorded at once. With
        // an interval of 1000 ms, rows added at 0, 300 and 1200 ms give a commit of one row at 0
        // and one of two rows at 1200.
        if (!m_lastRecord.isValid() || m_lastRecord.elapsed() >= DaemonSettings::instance().batchRecordIntervalMs()) {
            record();
        }
    }

    void record()
    {
        if (m_rows.isEmpty()) {
            return;
        }
        // A failed commit is logged and the rows are let go; without the mark they count as
        // waiting in the next run.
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

// Why sendUploadBlock() ended the body, read after the post by the code that handles a missing
// reply. None also stands when the connection broke, because a failed write sets no reason.
enum class RoTransService::TransferStop
{
    None,
    Cancelled,
    Unmatched,
    Interrupted,
    ShortRead, // the file got shorter than it was when opened
};

// One attempt of an upload, shared by the task and its body provider.
struct RoTransService::UploadAttempt
{
    // The task and the client are held by reference, so both must outlive the attempt.
    UploadAttempt(const FileTask& task, bool isCache, bool retry, ReusedClient& client)
        : task(task), isCache(isCache), retry(retry), client(client), file(task.arg1.toString()), stopId(task.taskId)
    {
    }

    const FileTask& task;
    const bool isCache;
    const bool retry;
    // Of the attempt's requests, and of the next file's for a file of a folder upload.
    ReusedClient& client;
    QFile file;
    // The id whose cancel flag stops the body: the task's own, or its folder's.
    quint64 stopId;
    // The folder run's percents, for a file of a folder upload.
    BatchProgress* batch = nullptr;
    qint64 length = 0; // when opened
    qint64 offset = 0; // bytes the phone holds already
    // Empty until the offset is known. It has to be set before postUpload(), which takes the
    // length of the body from it.
    std::optional<UploadProgress> progress;
    // Called after each block that was written. It has to be set before postUpload(), since
    // calling an empty std::function throws.
    std::function<void()> notice;
    // How long the phone may take to answer after the body's last byte, on top of the read time-out.
    int pauseSeconds = 0;
    TransferStop stop = TransferStop::None;
    // Of the bytes sent, for the tag of an opened file's copy.
    QCryptographicHash sentSha1{QCryptographicHash::Sha1};
    std::vector<char> buffer = std::vector<char>(kBlockBytes);
};

// Uploads a desktop file, or with isCache the copy of an opened phone file. An answered post gives
// true even when the phone refused the file, because the matter is settled then; a post without a
// reply gives false and is sorted out by endUnansweredUpload().
bool RoTransService::uploadTask(const FileTask& task, bool isCache, bool retry)
{
    // A pause that came before this attempt does not stop it.
    m_cancels.take(task.taskId);
    ReusedClient client;
    UploadAttempt attempt(task, isCache, retry, client);
    if (!attempt.file.open(QIODevice::ReadOnly)) {
        qInfo().noquote() << "open file error: " + attempt.file.errorString() +
                                 "  file path: " + attempt.file.fileName();
        failUpload(task, retry);
        return false;
    }
    attempt.length = attempt.file.size();
    httplib::Headers headers;
    setTicketHeaders(headers);
    // Both preparations answer alike: a value is the final result of the task, reported already,
    // and nothing means that the headers are complete and the post may start.
    const std::optional<bool> endedWith =
        isCache ? prepareCacheUpload(attempt, headers) : prepareResumableUpload(attempt, headers);
    if (endedWith) {
        return *endedWith;
    }
    attempt.progress.emplace(attempt.length, attempt.offset);
    // Kept as a number, because remaining() falls while the body is sent and the test after the
    // reply needs the first value.
    const qint64 bodyBytes = attempt.progress->remaining();
    attempt.pauseSeconds = uploadEndPauseSeconds(bodyBytes, DaemonSettings::instance().uploadEndPauseBytesPerSecond());
    attempt.notice = reconnectedNotice(task.type, retry);
    const httplib::Result reply = postUpload(attempt, headers);
    attempt.file.close();
    if (!reply) {
        return endUnansweredUpload(attempt);
    }
    qInfo() << "res status code :" << reply->status;
    if (reply->status == HttpStatus::Ok) {
        // When the phone held the whole file already, no block was sent and so no progress
        // emitted; 100 is reported here instead.
        if (bodyBytes == 0) {
            emitUploadProgress(task, 100);
        }
        reportUpload(attempt, QLatin1String(ResultCode::UploadDone));
        return true;
    }
    qInfo().noquote() << httpReasonPhrase(reply->status);
    // Only a copy is sent with an If-Match tag, so only there does a Conflict get its own code;
    // all other refusals share one.
    const bool conflict = isCache && reply->status == HttpStatus::Conflict;
    reportUpload(attempt, conflict ? QLatin1String(kCacheFileConflict) : QLatin1String(ResultCode::DownloadRefused));
    return true;
}

// Asks the phone how much of the file it holds, moves the file to that place and builds the
// headers. The file must be open and its length set before this is called.
std::optional<bool> RoTransService::prepareResumableUpload(UploadAttempt& attempt, httplib::Headers& headers)
{
    const FileTask& task = attempt.task;
    QString fileNameTemp;
    breakpointTask(task, attempt.offset, fileNameTemp, attempt.client);
    // breakpointTask() clears the authorization when the phone answers Unauthorized, so this has
    // to be tested after the query and before any body is sent.
    if (!isUploadAuthorized()) {
        emit sigTransferResult(transferResultOf(ResultCode::UploadTransferError, QString(), 0, task.taskId), 0);
        qInfo() << "STATUS_NULLOF_UPLOADFILE";
        return attempt.retry;
    }
    // An offset equal to the length is fine and gives an empty body. A phone that holds 500 bytes
    // of a file with 400 cannot hold a part of this file, so the upload fails.
    if (attempt.offset > attempt.length || !attempt.file.seek(attempt.offset)) {
        qInfo() << "uploadTask: the phone holds" << attempt.offset << "of" << attempt.length << "bytes";
        failUpload(task, attempt.retry);
        return false;
    }
    const std::string id = std::to_string(task.taskId);
    headers.emplace("name", percentEncodeUtf8(QFileInfo(attempt.file.fileName()).fileName()).toStdString());
    // The task id goes under this name as well, because sendCancelUpload() names the upload to be
    // stopped by the same header.
    headers.emplace("uploadtime", id);
    headers.emplace("taskID", id);
    headers.emplace("offSet", std::to_string(attempt.offset));
    headers.emplace("fileNameTemp", percentEncodeUtf8(fileNameTemp).toStdString());
    emit sigTransferResult(transferResultOf(ResultCode::UploadStarted, attempt.file.fileName(), 0, task.taskId), 0);
    return std::nullopt;
}

// Uploads a folder as the sub-files that BatchFileManager holds for it, one uploadBatchRow() call
// each. Rows marked "success" are left out, so a run that broke off goes on where it ended. A file
// that is skipped or refused does not stop the others.
void RoTransService::uploadBatchTask(const FileTask& task)
{
    QList<BatchSubFileRecord> rows;
    BatchFileManager::instance()->subFiles(task.taskId, rows);
    if (rows.isEmpty()) {
        qInfo() << "no subtask,taskid: " << task.taskId;
        return;
    }
    // A pause that came before this run does not stop it.
    m_cancels.take(task.taskId);
    const QString folder = task.arg1.toString();
    emitBatchResult(ResultCode::UploadStarted, folder, task.taskId, 0, 0);
    quint64 total = 0;
    quint64 delivered = 0;
    QList<BatchSubFileRecord> waiting;
    for (const BatchSubFileRecord& row : qAsConst(rows)) {
        // The recorded sizes are used here. Three rows of 100, 200 and 700 bytes with the first
        // one delivered give a total of 1000 and 100 delivered, so the run begins with a tenth
        // done.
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
        // Without an outcome the whole run is over and whatever had to be reported has been;
        // deliveredRows still marks its rows on the way out.
        if (!outcome) {
            return;
        }
        if (*outcome == BatchFileOutcome::Delivered) {
            deliveredRows.add(row);
        }
        // One file not delivered is enough for the folder to end as failed. Its row keeps its
        // status, so another run tries it again.
        allDelivered = allDelivered && *outcome == BatchFileOutcome::Delivered;
        // Tested after the row was added, so that a file delivered just before a pause is still
        // marked.
        if (isBatchAborted(task.taskId)) {
            qInfo() << kQuitBatch;
            return;
        }
    }
    // Recorded before the final signal, so that whoever reacts to it finds the rows marked.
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

// Runs the attempts for one file through attemptBatchFile(), which gets one callback that makes an
// attempt and one that tells whether to stop. Returns the file's outcome, or nothing when the
// whole run has to end.
std::optional<RoTransService::BatchFileOutcome> RoTransService::uploadBatchRow(const FileTask& folder,
                                                                               const BatchSubFileRecord& row,
                                                                               BatchProgress& progress,
                                                                               ReusedClient& client)
{
    // The file becomes an upload task of its own under the row's id. The type matters:
    // breakpointTask() asks for a resume offset only for ETT_Upload.
    const FileTask sub{row.taskId, ETT_Upload, row.info, QString(), 0, 0};
    BatchFileOutcome outcome = BatchFileOutcome::Failed;
    const auto attempt = [&](bool retry) {
        outcome = uploadBatchFile(sub, folder, progress, retry, client);
        // Only Failed is worth another attempt; a file that was delivered, skipped or refused is
        // settled.
        return outcome != BatchFileOutcome::Failed;
    };
    const auto aborted = [&] {
        // A lost authorization is looked at first, because it has to be reported, while a pause is
        // only logged.
        if (!isUploadAuthorized()) {
            emitBatchResult(ResultCode::UploadTransferError, folder.arg1.toString(), folder.taskId, 0, 0);
            return true;
        }
        if (!isBatchAborted(folder.taskId)) {
            return false;
        }
        qInfo() << kQuitBatch;
        return true;
    };
    switch (attemptBatchFile(attempt, aborted)) {
    case BatchFileEnd::Done:
        // The value left by the last attempt, which writes it through the captured reference.
        return outcome;
    case BatchFileEnd::GivenUp:
        qInfo() << "upload batchtask error,stop upload!!!";
        emitBatchResult(ResultCode::UploadFailed, folder.arg1.toString(), folder.taskId, 0, folder.context);
        reportGivenUp();
        return std::nullopt;
    case BatchFileEnd::Aborted:
        break;
    }
    return std::nullopt;
}

// One attempt at one file of a folder. It takes the steps of uploadTask(), but hands the outcome
// back instead of emitting a final result, so that uploadBatchRow() can decide on another attempt.
RoTransService::BatchFileOutcome RoTransService::uploadBatchFile(const FileTask& sub, const FileTask& parent,
                                                                 BatchProgress& progress, bool retry,
                                                                 ReusedClient& client)
{
    UploadAttempt attempt(sub, false, retry, client);
    // A pause names the folder and not the file, so the body has to watch the folder's id.
    attempt.stopId = parent.taskId;
    attempt.batch = &progress;
    if (!attempt.file.open(QIODevice::ReadOnly)) {
        qInfo().noquote() << "open file error: " + attempt.file.errorString() +
                                 "  file path: " + attempt.file.fileName();
        // Skipped and not Failed, so that no further attempts are spent on it and the run goes on
        // with the next file.
        return BatchFileOutcome::Skipped;
    }
    // The body is the file as it is now, whatever size was recorded.
    attempt.length = attempt.file.size();
    httplib::Headers headers;
    setTicketHeaders(headers);
    const std::string id = std::to_string(sub.taskId);
    headers.emplace("name", percentEncodeUtf8(QFileInfo(attempt.file.fileName()).fileName()).toStdString());
    headers.emplace("uploadtime", id);
    QString fileNameTemp;
    // If the phone does not answer, the offset stays 0 and the file is sent from its start.
    breakpointTask(sub, attempt.offset, fileNameTemp, client);
    // Nothing is emitted here; the aborted callback in uploadBatchRow() reports the lost
    // authorization.
    if (!isUploadAuthorized()) {
        return BatchFileOutcome::Failed;
    }
    if (attempt.offset > attempt.length || !attempt.file.seek(attempt.offset)) {
        qInfo() << "uploadBatchFile: the phone holds" << attempt.offset << "of" << attempt.length << "bytes";
        return BatchFileOutcome::Skipped;
    }
    qInfo() << "offset size: " << attempt.offset;
    // Has to come before the post, whose blocks advance this same object from the point set here.
    progress.startAttempt(quint64(attempt.offset));
    headers.emplace("taskID", id);
    headers.emplace("offSet", std::to_string(attempt.offset));
    headers.emplace("fileNameTemp", percentEncodeUtf8(fileNameTemp).toStdString());
    attempt.progress.emplace(attempt.length, attempt.offset);
    attempt.pauseSeconds =
        uploadEndPauseSeconds(attempt.progress->remaining(), DaemonSettings::instance().uploadEndPauseBytesPerSecond());
    attempt.notice = reconnectedNotice(parent.type, retry);
    const httplib::Result reply = postUpload(attempt, headers);
    attempt.file.close();
    if (!reply) {
        return endUnansweredBatchFile(attempt, parent);
    }
    qInfo().noquote() << "res status code :" << reply->status << httpReasonPhrase(reply->status);
    if (reply->status != HttpStatus::Ok) {
        return BatchFileOutcome::Refused;
    }
    progress.fileDelivered();
    return BatchFileOutcome::Delivered;
}

// Turns a missing reply into an outcome. A file that became shorter is skipped, since another
// attempt would not bring the bytes back; anything else is Failed and may be tried again.
RoTransService::BatchFileOutcome RoTransService::endUnansweredBatchFile(const UploadAttempt& attempt,
                                                                        const FileTask& parent)
{
    if (attempt.stop == TransferStop::ShortRead) {
        return BatchFileOutcome::Skipped;
    }
    // The cancel flag stays for the run's own stop test.
    if (m_cancels.contains(parent.taskId)) {
        qInfo() << "upload cancel and quit upload";
    } else if (m_fileService->isInterrupted()) {
        qInfo() << kQuitUpload;
    } else {
        // Neither a pause nor an interruption: the connection was lost. Authorization is set so
        // that the aborted callback does not take this for a refusal by the phone.
        setUploadAuthorized(true);
    }
    return BatchFileOutcome::Failed;
}

// Reports the percent of the whole folder beside the name of the current file. stopId holds the
// folder's id here, and a negative percent means that there is nothing new to tell.
void RoTransService::reportBatchProgress(UploadAttempt& attempt, qint64 bytes)
{
    const int percent = attempt.batch->advance(quint64(bytes));
    if (percent < 0) {
        return;
    }
    emitBatchResult(ResultCode::UploadProgress, QFileInfo(attempt.file.fileName()).fileName(), attempt.stopId, percent,
                    0);
}

// These results carry the folder's id and not that of the row being sent.
void RoTransService::emitBatchResult(const char* code, const QString& info, quint64 folderId, int progress,
                                     quint64 context)
{
    TransferResult result = transferResultOf(QLatin1String(code), info, 0, folderId);
    result.progress = progress;
    emit sigTransferResult(result, context);
}

// A copy is sent whole: there is no resume query, so the offset stays 0, and the digest taken
// while sending covers the entire file.
std::optional<bool> RoTransService::prepareCacheUpload(UploadAttempt& attempt, httplib::Headers& headers)
{
    const QByteArray phonePath = attempt.task.arg2.toString().toUtf8();
    const QByteArray etag = attempt.task.arg3.toString().toUtf8();
    // Both values go into headers unencoded, where a line break would end the header and begin
    // another. Such an upload is reported as refused, and true tells uploadTask() that it is
    // finished.
    if (!isSafeHeaderValue(phonePath) || !isSafeHeaderValue(etag)) {
        qInfo() << "uploadTask: a phone path or tag with control characters is not sent";
        reportUpload(attempt, QLatin1String(ResultCode::DownloadRefused));
        return true;
    }
    headers.emplace("zhongguo", phonePath.toStdString());
    // The same path once more, percent-encoded.
    headers.emplace("name", percentEncodeUtf8(attempt.task.arg2.toString()).toStdString());
    // Tells the phone which state of its file the copy was made from, so that it can answer
    // Conflict if the file has changed since.
    headers.emplace("If-Match", etag.toStdString());
    return std::nullopt;
}

// Posts the body for single files, copies and folder files alike. The callback holds the attempt
// by reference, so the attempt has to live until post() returns.
httplib::Result RoTransService::postUpload(UploadAttempt& attempt, const httplib::Headers& headers)
{
    const std::chrono::milliseconds timeout(DaemonSettings::instance().phoneRequestTimeoutMs());
    PhoneClient& client = phoneClient(attempt.client, {timeout, timeout, timeout});
    // The reply is read as soon as it comes; a phone that needs the pause after a large body gets it as read time.
    client.setReadTimeout(timeout + std::chrono::seconds(attempt.pauseSeconds));
    httplib::Result reply = client.post(
        "/uploadfile", headers, size_t(attempt.progress->remaining()),
        [this, &attempt](size_t, size_t, httplib::DataSink& sink) { return sendUploadBlock(attempt, sink); },
        "application/octet-stream");
    client.outcome(reply);
    return reply;
}

// Sends one block; httplib calls it until the announced length is written. False breaks the
// request off, and the reason is left in attempt.stop for the code that runs after the post.
bool RoTransService::sendUploadBlock(UploadAttempt& attempt, httplib::DataSink& sink)
{
    // Asked before each block, so a pause lets at most the block under way go out.
    attempt.stop = transferStop(attempt.stopId);
    if (attempt.stop != TransferStop::None) {
        qInfo() << (attempt.stop == TransferStop::Interrupted ? kQuitUpload : "uploadtask stop");
        return false;
    }
    // With 600,000 bytes left the blocks are 262,144, 262,144 and 75,712. The file is read on from
    // where seek() put it, so the offsets that httplib passes are not needed.
    const qint64 wanted = qMin(kBlockBytes, attempt.progress->remaining());
    // A file that got shorter would otherwise be read at its end for ever.
    if (attempt.file.read(attempt.buffer.data(), wanted) != wanted) {
        qInfo() << "uploadtask stop: the file got shorter";
        attempt.stop = TransferStop::ShortRead;
        return false;
    }
    if (!sink.write(attempt.buffer.data(), size_t(wanted))) {
        // The reason stays None, which lets the caller tell a lost connection from a stop made on
        // this side.
        return false;
    }
    // Hashed after the write and in the order of sending, so after a complete post the digest is
    // that of the whole body.
    if (attempt.isCache) {
        attempt.sentSha1.addData(attempt.buffer.data(), int(wanted));
    }
    attempt.notice();
    // Needed for a folder's file as well, because remaining() depends on it; its percents are then
    // dropped in favour of the folder's.
    const QList<int> percents = attempt.progress->advance(wanted);
    if (attempt.batch) {
        reportBatchProgress(attempt, wanted);
    } else {
        for (int percent : percents) {
            emitUploadProgress(attempt.task, percent);
        }
    }
    return true;
}

// The order settles which reason counts when several apply: a cancel before a session that no
// longer matches, and that before an interruption.
RoTransService::TransferStop RoTransService::transferStop(quint64 taskId)
{
    if (m_cancels.contains(taskId)) {
        return TransferStop::Cancelled;
    }
    if (!m_fileService->checkMatched()) {
        return TransferStop::Unmatched;
    }
    return m_fileService->isInterrupted() ? TransferStop::Interrupted : TransferStop::None;
}

// Sorts an upload without a reply into one of three ends: quiet after a cancel, failed when the
// file or the session changed, and otherwise handed to applyNoReply() as a lost connection. The
// result is false for all of them.
bool RoTransService::endUnansweredUpload(const UploadAttempt& attempt)
{
    const FileTask& task = attempt.task;
    // A pause or a cancel ends quietly; its caller asked for it.
    if (m_cancels.take(task.taskId)) {
        // A repeated attempt has to say that it was stopped on purpose, because false alone looks
        // the same as another lost connection.
        if (attempt.retry) {
            qInfo() << "quit reconnect";
            markRetryStopped();
        }
        qInfo() << "upload cancel and quit upload";
        return false;
    }
    // A file or a session that changed under the body fails the upload; another attempt would not do better.
    const bool unmatched = attempt.stop == TransferStop::Unmatched || !m_fileService->checkMatched();
    // An interruption goes on to applyNoReply() even if the file became shorter, so a disconnect
    // is not reported as a bad file.
    if (!m_fileService->isInterrupted() && (attempt.stop == TransferStop::ShortRead || unmatched)) {
        failUpload(task, attempt.retry);
        return false;
    }
    if (!attempt.retry && !m_fileService->isInterrupted()) {
        qInfo() << "start  Reconnect";
    }
    applyNoReply(task, attempt.retry, kQuitUpload);
    return false;
}

// Ends the upload for good: the result carries the task's context, and a retry in progress is
// marked as stopped.
void RoTransService::failUpload(const FileTask& task, bool retry)
{
    emit sigTransferResult(transferResultOf(ResultCode::UploadFailed, QString(), 0, task.taskId), task.context);
    if (retry) {
        markRetryStopped();
    }
}

// Picks the signal by the kind of upload: a plain one gives a transfer result with its id, a copy
// a cache result with the paths on both sides.
void RoTransService::reportUpload(const UploadAttempt& attempt, const QString& code)
{
    const FileTask& task = attempt.task;
    if (!attempt.isCache) {
        emit sigTransferResult(transferResultOf(code, task.arg1.toString(), 0, task.taskId), task.context);
        return;
    }
    CacheResult result;
    result.type = task.type;
    result.code = code;
    result.localFile = task.arg1.toString();
    result.remoteFile = task.arg2.toString();
    // Only a copy the phone took gives the file a new tag.
    if (code == QLatin1String(ResultCode::UploadDone)) {
        // The SHA-1 of the bytes sent, as lower-case hexadecimal text.
        result.etag = QString::fromLatin1(attempt.sentSha1.result().toHex());
    }
    result.context = task.context;
    emit sigCacheResult(result);
}

// Progress goes out with context 0, unlike the final result from reportUpload(), which carries the
// task's context.
void RoTransService::emitUploadProgress(const FileTask& task, int percent)
{
    TransferResult result = transferResultOf(ResultCode::UploadProgress, task.arg1.toString(), 0, task.taskId);
    result.progress = percent;
    emit sigTransferResult(result, 0);
}

// Asks the phone how many bytes of the file it holds already. offset and fileNameTemp are results,
// and without a usable answer offset is 0, which means a full upload. The call also updates the
// upload authorization, so callers have to test that before they use the offset.
void RoTransService::breakpointTask(const FileTask& task, qint64& offset, QString& fileNameTemp, ReusedClient& client)
{
    offset = 0;
    const QString path = task.arg1.toString();
    if (task.type != ETT_Upload || path.isEmpty()) {
        return;
    }
    httplib::Headers headers;
    setTicketHeaders(headers);
    headers.emplace("name", percentEncodeUtf8(QFileInfo(path).fileName()).toStdString());
    // The digest of the content goes with the name, so that a part left from another file of the
    // same name can be told from this one.
    headers.emplace("hash", cachedFileSha1Hex(path).toStdString());
    headers.emplace("taskID", std::to_string(task.taskId));
    const std::chrono::milliseconds timeout(DaemonSettings::instance().resumeQueryTimeoutMs());
    PhoneClient& phone = phoneClient(client, {timeout, timeout, timeout});
    const httplib::Result reply = phone.post("/breakpointTransmission", headers, "{}", "text/json");
    // Must come before reply is used below. The authorization is left as it was, since silence
    // says nothing about it.
    if (phone.outcome(reply).isNoReply()) {
        return;
    }
    if (reply->status == HttpStatus::Unauthorized) {
        emit sigTransferResult(transferResultOf(ResultCode::UploadRefused), 0);
        setUploadAuthorized(false);
        return;
    }
    // Any other answer, even an error status, shows that the phone did not turn this computer
    // away.
    setUploadAuthorized(true);
    if (reply->status != HttpStatus::Ok) {
        qInfo().noquote() << "breakpointTask:" << httpReasonPhrase(reply->status);
        return;
    }
    bool isNumber = false;
    const qulonglong held = QString::fromStdString(reply->get_header_value("offSet")).toULongLong(&isNumber);
    // Text that is no number counts as 0. The value is capped at the largest qint64, because a
    // larger one would turn negative in the cast and slip past the caller's test of the offset
    // against the length.
    offset = isNumber ? qint64(qMin<qulonglong>(held, std::numeric_limits<qint64>::max())) : 0;
    fileNameTemp = QString::fromStdString(reply->get_header_value("fileNameTemp"));
}

// Handles the three kinds of cancel. An upload or a download is named by the id text in arg2, a
// share by the task's own id.
void RoTransService::canceUploadTask(const FileTask& task)
{
    const QString idText = task.arg2.toString();
    const quint64 id = idText.toULongLong();
    switch (task.type) {
    case ETT_CancelUpload:
        // The upload stops at its next block whatever the phone answers.
        m_cancels.mark(id);
        sendCancelUpload(idText);
        emit sigTransferResult(transferResultOf(ResultCode::UploadCancelled, QString(), 0, id), 0);
        return;
    case ETT_CancelDownload:
        m_cancels.mark(id);
        return;
    case ETT_ZidedurEdedeCancel:
        // The peer is told before the flag is set, so the files go on until this request has
        // ended.
        zidedurEdedeRecvCancelTask(task);
        m_cancels.mark(task.taskId);
        return;
    default:
        return;
    }
}

// The id arrives as text and goes into a header unchanged, hence the test for control characters
// before it is used.
void RoTransService::sendCancelUpload(const QString& idText)
{
    const QByteArray uploadTime = idText.toUtf8();
    if (!isSafeHeaderValue(uploadTime)) {
        qInfo() << "canceUploadTask: an id with control characters is not sent";
        return;
    }
    httplib::Headers headers{{"uploadtime", uploadTime.toStdString()}};
    const std::chrono::milliseconds timeout(DaemonSettings::instance().cancelRequestTimeoutMs());
    // Only reading and writing get the short limit of a cancel; connecting keeps the default of
    // ClientTimeouts.
    ClientTimeouts timeouts;
    timeouts.read = timeout;
    timeouts.write = timeout;
    // A client of its own, because the upload's connection is taken up by the body that is still
    // being sent.
    const std::unique_ptr<PhoneClient> client = phoneClient(timeouts);
    const RequestOutcome outcome =
        client->outcome(client->post("/cancelupload", headers, "", "application/x-www-form-urlencoded"));
    if (outcome.code == 0) {
        qInfo().noquote() << "canceUploadTask success,task id :" + idText;
    } else if (outcome.isRefusal()) {
        qInfo() << "canceUploadTask failed";
    }
}

// Does nothing with the task; the result is sent without an id or a path.
void RoTransService::folderNotUploadableTask(const FileTask&)
{
    emit sigTransferResult(transferResultOf(ResultCode::FolderNotUploadable), 0);
}
