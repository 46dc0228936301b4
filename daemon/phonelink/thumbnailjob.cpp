// ThumbnailJob: the request of a phone file's thumbnail, its part file and its bound.
#include "thumbnailjob.h"

#include "httpstatus.h"
#include "joblink.h"
#include "phonefile.h"
#include "phoneprotocol.h"
#include "resultcodes.h"
#include "transferresultof.h"
#include "utils/daemonsettings.h"
#include "utils/logtext.h"

#include <QDebug>
#include <QFile>

ThumbnailJob::ThumbnailJob(JobLink& link, const FileTask& task) : TransferJob(link, task) {}

// Receives into a part file beside the target, and the target is touched only after a reply of
// status 200. Each way out after the part file was opened either moves it into place or removes
// it.
ThumbnailJob::End ThumbnailJob::run(const std::function<void()>& notice)
{
    const QString target = task().arg2.toString();
    QFile part(target + QLatin1String(".part"));
    // Truncate discards what an earlier run may have left under the same name.
    if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCWarning(daemonLog) << "thumbnailTask: cannot write" << part.fileName();
        emit sigTransferResult(transferResultOf(ResultCode::ThumbnailTargetUnwritable), 0);
        return End::Unwritable;
    }
    httplib::Headers headers;
    link().setTicketHeaders(headers);
    headers.emplace("name", PhoneProtocol::percentEncodeUtf8(task().arg1.toString()).toStdString());
    headers.emplace("type", "thumbnails");
    const std::chrono::milliseconds timeout(DaemonSettings::instance().phoneRequestTimeoutMs());
    PhoneFileReceipt receipt;
    // The first lambda turns false once the session is interrupted. The last argument is the size
    // bound whose passing shows as receipt.tooLarge.
    const httplib::Result reply = receivePhoneFile(
        phoneClient({timeout, timeout, timeout}), headers, part, receipt,
        [this] { return !sessionInterrupted(link()); }, notice, DaemonSettings::instance().thumbnailBytes());
    // Closed before it is moved or removed, so that buffered bytes reach the file first.
    part.close();
    // The receipt is looked at before the reply, so a failed write or an oversized thumbnail ends
    // as Answered and not as NoReply, even when there is no reply.
    if (receipt.writeFailed) {
        qCWarning(daemonLog) << "thumbnailTask: writing" << part.fileName() << "failed";
        part.remove();
        return End::Answered;
    }
    if (receipt.tooLarge) {
        qCWarning(daemonLog) << "thumbnailTask: the thumbnail passed" << DaemonSettings::instance().thumbnailBytes()
                             << "bytes and is dropped";
        part.remove();
        emit sigTransferResult(transferResultOf(ResultCode::ThumbnailTargetUnwritable), 0);
        return End::Answered;
    }
    if (!reply) {
        part.remove();
        qCWarning(daemonLog) << "thumbnailTask error";
        return End::NoReply;
    }
    // The replacement is tried only for status 200. If it fails, control falls through and the
    // part file is removed like that of any other status.
    if (receipt.status == HttpStatus::Ok && replaceWith(part.fileName(), target)) {
        return End::Answered;
    }
    qInfo() << "thumbnailTask: no thumbnail for status" << receipt.status;
    part.remove();
    return End::Answered;
}
