// RoTransService: copies of phone files: single downloads, downloads into the cache of opened files, copy batches,
// and the clean-up of the phone's stale temporary files in the receive folder.
#include "rotransservice.h"

#include "downloadjob.h"

#include "resultcodes.h"
#include "storage/downloadhistoryinfo.h"
#include "transferresultof.h"
#include "utils/logtext.h"
#include "utils/randomids.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace {

// Runs download jobs against the phone and turns the way each one ends into a result signal, a
// step of m_reconnect, or silence. A single download goes through downloadTask, which leaves an
// unanswered end to endUnansweredDownload; a batch copies its files one after another and reports
// once for all of them. Each job is enlisted in m_liveJobs before it runs, because stopService
// ends running jobs through that list. The clean-up sends no request: it works from the rows of
// the download history and looks for their files in the receive folder.
constexpr char kQuitDownload[] = "The computer disconnect actively and quit downloading";
constexpr qint64 kTemporaryMaxAgeSeconds = 7 * 24 * 3600;

// Keeps a joined path inside the folder: "a.tmp" passes, while "../a.tmp" fails on its slash and
// an empty name, "." or ".." would name a folder instead of a file in it.
bool isPlainName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
           name != QLatin1String("..");
}

} // namespace

// True only when the job ended as Answered. An Unwritable end returns at once and leaves
// m_reconnect alone, since another connection would not help; only NoReply goes on to the stop
// reasons.
bool RoTransService::downloadTask(const FileTask& task, bool forCache, bool retry, bool uniqueName)
{
    DownloadJob job(m_jobLink, task, forCache);
    // The entry has to be a named local so that it lasts through run(); declared after the job, it
    // is destroyed before it.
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
    // The mark has to be set here, because endUnansweredDownload can return for both of these
    // stops without telling m_reconnect anything.
    if (retry && (stop == TransferJob::Stop::Cancelled || stop == TransferJob::Stop::Unmatched)) {
        m_reconnect.markRetryStopped();
    }
    return endUnansweredDownload(job, retry);
}

bool RoTransService::endUnansweredDownload(DownloadJob& job, bool retry)
{
    switch (job.sessionStop()) {
    case TransferJob::Stop::Cancelled:
        // A cancelled download ends quietly; its caller asked for it.
        if (job.takeCancel()) {
            return false;
        }
        // Stopped as cancelled, but with no cancel to take: handled like a lost connection below.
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

// Returns no outcome; the batch ends with one signal under its own task id, or with none when it
// was cancelled or aborted. An empty list runs no copy and reports DownloadDone, as allDelivered
// starts true.
void RoTransService::downloadBatchTask(const FileTask& task)
{
    const QList<QPair<QString, QString>> files = takeCopyBatch(task.arg1.toString());
    if (TransferJob::takeCancel(m_jobLink, task.taskId)) {
        return;
    }
    bool allDelivered = true;
    for (const auto& file : files) {
        const auto attempt = [&](bool retry) {
            // Each attempt builds a fresh job with an id of its own; the id of the batch goes to
            // copy() separately.
            DownloadJob job(m_jobLink, {uniqueTimestampMs(), ETT_Download, file.first, file.second, 0, false}, false);
            const LiveJobs::Entry live = m_liveJobs.enlist(job);
            bool delivered = false;
            // Only NoReply makes the attempt fail. Any other end counts as an answer, even if the
            // file was not delivered, and then only turns the final code into DownloadRefused.
            if (job.copy(task.taskId, m_reconnect.reconnectedNotice(task.type, retry), delivered) ==
                DownloadJob::End::NoReply) {
                return false;
            }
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
        if (end == PhoneReconnect::BatchFileEnd::GivenUp) {
            qCWarning(daemonLog) << "downloadbatchtask error,quit!!!";
            m_reconnect.reportGivenUp();
        }
        if (end != PhoneReconnect::BatchFileEnd::Done) {
            return;
        }
        // Asked again after a finished file, so that an abort during the last one also holds back
        // the final result.
        if (TransferJob::isBatchAborted(m_jobLink, task.taskId)) {
            qInfo() << "quit batchfile task";
            return;
        }
    }
    const char* code = allDelivered ? ResultCode::DownloadDone : ResultCode::DownloadRefused;
    emit sigTransferResult(transferResultOf(code, QString(), 0, task.taskId), task.context);
}

void RoTransService::cleanDownloadCache(const FileTask&)
{
    DownloadHistoryInfo* history = DownloadHistoryInfo::instance();
    const qint64 oldest = QDateTime::currentSecsSinceEpoch() - kTemporaryMaxAgeSeconds;
    const QString folder = m_pushes.receiveFolderPath();
    for (const QVariant& row : history->queryRecords({})) {
        const QVariantMap record = row.toMap();
        const QVariantMap sameTask{{QStringLiteral("taskID"), record.value(QStringLiteral("taskID"))}};
        const QString name = record.value(QStringLiteral("tempFileName")).toString();
        // A name that leaves the folder is no temporary of this store: only its row goes.
        const QFileInfo file(folder + QLatin1Char('/') + name);
        if (!isPlainName(name) || !file.exists()) {
            history->deleteRecords(sameTask);
            continue;
        }
        // The limit is 604800 seconds: a file changed exactly that long ago is not newer than the
        // cutoff and goes, one changed a second later stays together with its row.
        if (file.lastModified().toSecsSinceEpoch() > oldest) {
            continue;
        }
        history->deleteRecords(sameTask);
        if (!QFile::remove(file.filePath())) {
            qCWarning(daemonLog) << "delete cache file failed";
        }
    }
}
