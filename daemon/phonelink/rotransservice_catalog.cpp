// RoTransService: browsing the phone: a folder listing page by page, and thumbnails of phone files.
#include "rotransservice.h"

#include "phonefile.h"

#include "catalogjob.h"
#include "httpstatus.h"
#include "phoneprotocol.h"
#include "resultcodes.h"
#include "transferresultof.h"
#include "utils/daemonsettings.h"
#include "utils/logtext.h"

#include <QDebug>
#include <QFile>

namespace {

constexpr char kQuitThumbnail[] = "The computer disconnect actively and quit";

} // namespace

bool RoTransService::listCatalogTask(const FileTask& task, bool retry)
{
    if (task.arg1.toString() == QLatin1String("/")) {
        emit sigCancelThumbnailTasks(task.context);
        return true;
    }
    CatalogJob job(m_jobLink, task, m_catalogPaging);
    const LiveJobs::Entry live = enlist(job);
    // A retry goes on from the page that failed.
    if (!retry) {
        job.start();
    }
    switch (job.run(reconnectedNotice(task.type, retry))) {
    case CatalogJob::End::Listed:
        return true;
    case CatalogJob::End::Dropped:
        if (retry) {
            markRetryStopped();
        }
        return false;
    case CatalogJob::End::NoReply:
        break;
    }
    if (!retry) {
        reconnectTask(task);
        job.forgetUnlessPast(job.failedPage());
    }
    return false;
}

bool RoTransService::thumbnailTask(const FileTask& task, bool retry)
{
    const QString target = task.arg2.toString();
    // The bytes go to a file beside the target, which only a complete thumbnail replaces.
    QFile part(target + QLatin1String(".part"));
    if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCWarning(daemonLog) << "thumbnailTask: cannot write" << part.fileName();
        emit sigTransferResult(transferResultOf(ResultCode::ThumbnailTargetUnwritable), 0);
        return false;
    }
    httplib::Headers headers;
    setTicketHeaders(headers);
    headers.emplace("name", PhoneProtocol::percentEncodeUtf8(task.arg1.toString()).toStdString());
    headers.emplace("type", "thumbnails");
    PhoneFileReceipt receipt;
    const httplib::Result reply = receivePhoneFile(
        *taskClient(), headers, part, receipt, [this] { return !TransferJob::sessionInterrupted(m_jobLink); },
        reconnectedNotice(task.type, retry), DaemonSettings::instance().thumbnailBytes());
    part.close();
    if (receipt.writeFailed) {
        qCWarning(daemonLog) << "thumbnailTask: writing" << part.fileName() << "failed";
        part.remove();
        return true;
    }
    if (receipt.tooLarge) {
        qCWarning(daemonLog) << "thumbnailTask: the thumbnail passed" << DaemonSettings::instance().thumbnailBytes()
                             << "bytes and is dropped";
        part.remove();
        emit sigTransferResult(transferResultOf(ResultCode::ThumbnailTargetUnwritable), 0);
        return true;
    }
    if (!reply) {
        part.remove();
        qCWarning(daemonLog) << "thumbnailTask error";
        applyNoReply(task, retry, kQuitThumbnail);
        return false;
    }
    if (receipt.status == HttpStatus::Ok && replaceWith(part.fileName(), target)) {
        return true;
    }
    qInfo() << "thumbnailTask: no thumbnail for status" << receipt.status;
    part.remove();
    return true;
}
