// PhoneDownloads: a folder's listing page by page, thumbnails, single downloads, downloads into the cache of opened
// files, copy batches, and the clean-up of the phone's stale temporary files in the receive folder.
#include "phonedownloads.h"

#include "catalogjob.h"
#include "downloadjob.h"
#include "livejobs.h"
#include "phonejoblink.h"
#include "phonepushes.h"
#include "phonereconnect.h"
#include "resultcodes.h"
#include "storage/downloadhistoryinfo.h"
#include "thumbnailjob.h"
#include "transferresultof.h"
#include "utils/logtext.h"
#include "utils/paths.h"
#include "utils/randomids.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace {

constexpr char kQuitDownload[] = "The computer disconnect actively and quit downloading";
constexpr char kQuitThumbnail[] = "The computer disconnect actively and quit";
// 7 * 24 * 3600 = 604,800 seconds, compared below with a file's time of last change.
constexpr qint64 kTemporaryMaxAgeSeconds = 7 * 24 * 3600;

} // namespace

PhoneDownloads::PhoneDownloads(PhoneJobLink& link, LiveJobs& jobs, PhoneReconnect& reconnect, const PhonePushes& pushes)
    : m_jobLink(link), m_liveJobs(jobs), m_reconnect(reconnect), m_pushes(pushes)
{
}

// True means the listing needs nothing more. False covers a dropped listing as well as a missing
// reply; on a retry, markRetryStopped is what tells m_reconnect the two apart.
bool PhoneDownloads::listCatalogTask(const FileTask& task, bool retry)
{
    // The path "/" asks for no listing: it cancels the thumbnail tasks of the same context and
    // counts as done.
    if (task.arg1.toString() == QLatin1String("/")) {
        emit sigCancelThumbnailTasks(task.context);
        return true;
    }
    CatalogJob job(m_jobLink, task, m_catalogPaging);
    // The entry is declared after the job and so is destroyed before it: the list never holds a
    // job that is already gone. The other tasks here keep the same order.
    const LiveJobs::Entry live = m_liveJobs.enlist(job);
    // A retry goes on from the page that failed.
    if (!retry) {
        job.start();
    }
    switch (job.run(m_reconnect.reconnectedNotice(task.type, retry))) {
    case CatalogJob::End::Listed:
        return true;
    case CatalogJob::End::Dropped:
        if (retry) {
            m_reconnect.markRetryStopped();
        }
        return false;
    case CatalogJob::End::NoReply:
        break;
    }
    // Only the first attempt starts a reconnect; a failed retry just returns false. The paging is
    // judged after reconnectTask has returned, against the page at which this run failed.
    if (!retry) {
        m_reconnect.reconnectTask(task);
        job.forgetUnlessPast(job.failedPage());
    }
    return false;
}

// The job of the failed run no longer exists. A new one for the same task reaches the listing's
// state because that lives in m_catalogPaging, not in the job.
void PhoneDownloads::endFailedListing(const FileTask& task)
{
    CatalogJob job(m_jobLink, task, m_catalogPaging);
    const LiveJobs::Entry live = m_liveJobs.enlist(job);
    job.end("the task failed");
}

bool PhoneDownloads::thumbnailTask(const FileTask& task, bool retry)
{
    ThumbnailJob job(m_jobLink, task);
    const LiveJobs::Entry live = m_liveJobs.enlist(job);
    switch (job.run(m_reconnect.reconnectedNotice(task.type, retry))) {
    case ThumbnailJob::End::Answered:
        return true;
    // A file that cannot be written is a local failure, so this returns without the reconnect that
    // a missing reply brings.
    case ThumbnailJob::End::Unwritable:
        return false;
    case ThumbnailJob::End::NoReply:
        break;
    }
    m_reconnect.applyNoReply(task, retry, kQuitThumbnail);
    return false;
}

// Answered and Unwritable end the task here. NoReply also covers a transfer that was stopped on
// purpose, so the stop reason is looked at before any reconnect.
bool PhoneDownloads::downloadTask(const FileTask& task, bool forCache, bool retry, bool uniqueName)
{
    DownloadJob job(m_jobLink, task, forCache);
    const LiveJobs::Entry live = m_liveJobs.enlist(job);
    switch (job.run(uniqueName, m_reconnect.reconnectedNotice(task.type, retry))) {
    case DownloadJob::End::Answered:
        return true;
    case DownloadJob::End::Unwritable:
        return false;
    case DownloadJob::End::NoReply:
        break;
    }
    const TransferJob::Stop stop = job.stopReason();
    // A retry that was cancelled or did not match has not failed for want of a connection, and
    // m_reconnect is told so.
    if (retry && (stop == TransferJob::Stop::Cancelled || stop == TransferJob::Stop::Unmatched)) {
        m_reconnect.markRetryStopped();
    }
    return endUnansweredDownload(job, retry);
}

void PhoneDownloads::endFailedDownload(const FileTask& task)
{
    // Every type other than ETT_Download is treated as a download into the cache, so the refusal
    // is reported in the form that fits the task.
    DownloadJob job(m_jobLink, task, task.type != ETT_Download);
    const LiveJobs::Entry live = m_liveJobs.enlist(job);
    job.report(task.arg2.toString(), QLatin1String(ResultCode::DownloadRefused), QString());
}

// Sorts out why no reply came: a cancel that can be taken ends in silence, an unmatched session is
// reported as refused, and the rest goes to applyNoReply. It returns false in each case, so
// downloadTask can pass the value on.
bool PhoneDownloads::endUnansweredDownload(DownloadJob& job, bool retry)
{
    switch (job.sessionStop()) {
    case TransferJob::Stop::Cancelled:
        // A cancelled download ends quietly; its caller asked for it.
        if (job.takeCancel()) {
            return false;
        }
        break;
    case TransferJob::Stop::Unmatched:
        job.report(job.task().arg2.toString(), QLatin1String(ResultCode::DownloadRefused), QString());
        return false;
    default:
        break;
    }
    m_reconnect.applyNoReply(job.task(), retry, kQuitDownload);
    return false;
}

// Copies the files one after another under a single task id. One sigTransferResult closes the
// batch when the loop runs to its end; a cancelled or aborted batch leaves without it.
void PhoneDownloads::downloadBatchTask(const FileTask& task)
{
    // The task carries its list: a task that never runs (an interrupt empties the queue) takes it with it.
    const QStringList files = task.arg2.toStringList();
    if (TransferJob::takeCancel(m_jobLink, task.taskId)) {
        return;
    }
    bool allDelivered = true;
    // The list is flat, phone path then target path. With 5 entries the pairs at 0 and 2 are
    // copied, and the entry at 4, having no partner, is left out.
    for (int pair = 0; pair + 1 < files.size(); pair += 2) {
        const QString& phonePath = files.at(pair);
        const QString& targetPath = files.at(pair + 1);
        const auto attempt = [&](bool retry) {
            // Each attempt gets a new job with an id of its own, while copy receives the batch's
            // id. A false return stands for no reply and leaves the decision on a further attempt
            // to attemptBatchFile.
            DownloadJob job(m_jobLink, {uniqueTimestampMs(), ETT_Download, phonePath, targetPath, 0, false}, false);
            const LiveJobs::Entry live = m_liveJobs.enlist(job);
            bool delivered = false;
            if (job.copy(task.taskId, m_reconnect.reconnectedNotice(task.type, retry), delivered) ==
                DownloadJob::End::NoReply) {
                return false;
            }
            // One file that was not delivered settles the batch's final code but does not stop it:
            // the files after it are still copied.
            allDelivered = allDelivered && delivered;
            return true;
        };
        const auto aborted = [&] {
            if (!TransferJob::isBatchAborted(m_jobLink, task.taskId)) {
                return false;
            }
            qInfo() << "quit downloadBatchTask";
            return true;
        };
        const PhoneReconnect::BatchFileEnd end = m_reconnect.attemptBatchFile(attempt, aborted);
        // Only giving up is reported to m_reconnect; an aborted batch has been ended on purpose
        // and just returns.
        if (end == PhoneReconnect::BatchFileEnd::GivenUp) {
            qCWarning(daemonLog) << "downloadbatchtask error,quit!!!";
            m_reconnect.reportGivenUp();
        }
        if (end != PhoneReconnect::BatchFileEnd::Done) {
            return;
        }
        // Asked again after a finished file, so that an abort which came during its copy keeps the
        // next one from starting.
        if (TransferJob::isBatchAborted(m_jobLink, task.taskId)) {
            qInfo() << "quit batchfile task";
            return;
        }
    }
    const char* code = allDelivered ? ResultCode::DownloadDone : ResultCode::DownloadRefused;
    emit sigTransferResult(transferResultOf(code, QString(), 0, task.taskId), task.context);
}

void PhoneDownloads::cleanDownloadCache(const FileTask&)
{
    DownloadHistoryInfo* history = DownloadHistoryInfo::instance();
    // With the present time at 1,700,000,000 the bound is 1,699,395,200. A file changed after that
    // stays along with its row, since its download may still be resumed; one changed exactly then
    // is removed.
    const qint64 oldest = QDateTime::currentSecsSinceEpoch() - kTemporaryMaxAgeSeconds;
    const QString folder = m_pushes.receiveFolderPath();
    for (const QVariant& row : history->queryRecords({})) {
        const QVariantMap record = row.toMap();
        const QVariantMap sameTask{{QStringLiteral("taskID"), record.value(QStringLiteral("taskID"))}};
        const QString name = record.value(QStringLiteral("tempFileName")).toString();
        // A name that leaves the folder is no temporary of this store: only its row goes.
        const QFileInfo file(folder + QLatin1Char('/') + name);
        // Once the file is gone its row is of no use, so the row is deleted whatever its age.
        if (!isPlainFileName(name) || !file.exists()) {
            history->deleteRecords(sameTask);
            continue;
        }
        if (file.lastModified().toSecsSinceEpoch() > oldest) {
            continue;
        }
        history->deleteRecords(sameTask);
        if (!QFile::remove(file.filePath())) {
            qCWarning(daemonLog) << "delete cache file failed";
        }
    }
}

// Items added under one key form one batch, which takeCopyBatch fetches by the same key.
void PhoneDownloads::addCopyBatchItem(const QString& batchKey, const QString& phonePath, const QString& targetPath)
{
    m_copyBatches.add(batchKey, phonePath, targetPath);
}

QStringList PhoneDownloads::takeCopyBatch(const QString& batchKey)
{
    return m_copyBatches.take(batchKey);
}
