// DownloadJob: the request of a phone file, its part file, the check of a cached copy and the report.
#include "downloadjob.h"

#include "httpstatus.h"
#include "joblink.h"
#include "phoneclient.h"
#include "phoneprotocol.h"
#include "resultcodes.h"
#include "transferresultof.h"
#include "utils/crypto.h"
#include "utils/daemonsettings.h"
#include "utils/jsonobject.h"
#include "utils/logtext.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

namespace {

// A cached copy up to this size is fetched again without asking the phone for its MD5.
constexpr qint64 kUncheckedCacheBytes = 5 * 1024 * 1024;

// Keeps the part file in the target's own folder: "/d/a.pdf" is written as "/d/a.pdf.part".
QString partName(const QString& target)
{
    return target + QLatin1String(".part");
}

// The first free name of target's folder.
QString uniqueTarget(const QString& target)
{
    // The target needs a slash, because both halves are cut there: "/d/a.pdf" gives the folder
    // "/d" and the name "a.pdf". The name is then changed in place when it is taken.
    const int slash = target.lastIndexOf(QLatin1Char('/'));
    const QString folder = target.left(slash);
    QString name = target.mid(slash + 1);
    PhoneProtocol::uniqueFileName(folder, name);
    return folder + QLatin1Char('/') + name;
}

// "image", "audio", "video" or "document", by the MIME database.
QString fileCategory(const QString& localPath)
{
    const QString type = QMimeDatabase().mimeTypeForFile(localPath).name();
    for (const char* category : {"image", "audio", "video"}) {
        // The slash makes the whole top-level type match: "image/png" is an "image", while
        // "application/pdf" passes all three and ends as "document".
        if (type.startsWith(QLatin1String(category) + QLatin1Char('/'))) {
            return QLatin1String(category);
        }
    }
    return QStringLiteral("document");
}

// The unix time that the ticket of these headers was signed at.
std::string ticketTime(const httplib::Headers& headers)
{
    const auto ticket = headers.find("X-KESH-Ticket");
    // The second colon-separated field of the ticket: "a:1700:b" gives "1700". A missing header
    // gives an empty string.
    return ticket == headers.end() ? std::string()
                                   : QString::fromStdString(ticket->second).section(':', 1, 1).toStdString();
}

} // namespace

DownloadJob::DownloadJob(JobLink& link, const FileTask& task, bool forCache)
    : TransferJob(link, task), m_forCache(forCache)
{
}

DownloadJob::End DownloadJob::run(bool uniqueName, const std::function<void()>& notice)
{
    const QString phonePath = task().arg1.toString();
    const QString target = uniqueName ? uniqueTarget(task().arg2.toString()) : task().arg2.toString();
    // This check comes before the part file is opened, so a current cached copy costs one hash
    // query and leaves the disk untouched.
    if (task().type == ETT_OpenFile && cachedCopyCurrent(target)) {
        return End::Answered;
    }
    // The target stays as it is until the whole file is in.
    QFile part(partName(target));
    // Truncating drops whatever an earlier attempt left under the same part name.
    if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCWarning(daemonLog) << "downloadTask: cannot write" << part.fileName();
        emit sigTransferResult(transferResultOf(ResultCode::DownloadTargetUnwritable, phonePath), task().context);
        return End::Unwritable;
    }
    PhoneFileReceipt receipt;
    const httplib::Result reply = fetch(target, part, receipt, notice);
    part.close();
    // Judged before the reply, so that a local write error is reported as an unwritable target and
    // does not end as NoReply.
    if (receipt.writeFailed) {
        qCWarning(daemonLog) << "downloadTask: writing" << part.fileName() << "failed";
        part.remove();
        emit sigTransferResult(transferResultOf(ResultCode::DownloadTargetUnwritable, phonePath), task().context);
        return End::Answered;
    }
    // Nothing is emitted on this path; the caller learns of it only from the returned NoReply.
    if (!reply) {
        qCWarning(daemonLog) << "http result error";
        qCWarning(daemonLog).noquote()
            << QStringLiteral("file:%1 download error,delete error file").arg(part.fileName());
        part.remove();
        return End::NoReply;
    }
    const QString etag = QString::fromStdString(receipt.etag);
    // The move runs only after status 200. If it fails, control falls through: the part file is
    // removed and the outcome is reported as refused.
    if (receipt.status == HttpStatus::Ok && replaceWith(part.fileName(), target)) {
        report(target, QLatin1String(ResultCode::DownloadDone), etag);
        return End::Answered;
    }
    qInfo().noquote() << "downloadTask:" << receipt.status << httpReasonPhrase(receipt.status);
    part.remove();
    report(target, QLatin1String(ResultCode::DownloadRefused), etag);
    return End::Answered;
}

DownloadJob::End DownloadJob::copy(quint64 batchId, const std::function<void()>& notice, bool& delivered)
{
    // Set before the fetch, whose continue callback polls stopReason() while the body comes in.
    stopWith(batchId, false);
    const QString target = task().arg2.toString();
    QFile part(partName(target));
    if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCWarning(daemonLog) << "downloadCopyFile: cannot write" << part.fileName();
        // delivered is not assigned on this path, so it keeps the value the caller gave it.
        return End::Unwritable;
    }
    PhoneFileReceipt receipt;
    const httplib::Result reply = fetch(target, part, receipt, notice);
    part.close();
    // The order matters: the move is the last operand, so the target is replaced only after a
    // reply, clean writes and status 200.
    delivered =
        reply && !receipt.writeFailed && receipt.status == HttpStatus::Ok && replaceWith(part.fileName(), target);
    if (!delivered) {
        part.remove();
    }
    // A failed write counts as Answered with delivered false, even when it left no reply; NoReply
    // is kept for the phone or a stop.
    if (!reply && !receipt.writeFailed) {
        qCWarning(daemonLog).noquote()
            << QStringLiteral("file:%1 download error,delete error file").arg(part.fileName());
        return End::NoReply;
    }
    return End::Answered;
}

// Shared by run() and copy(). The caller opens and closes the part file and judges the receipt;
// this only builds the request and streams the body.
httplib::Result DownloadJob::fetch(const QString& target, QFile& part, PhoneFileReceipt& receipt,
                                   const std::function<void()>& notice)
{
    httplib::Headers headers;
    // Must come first: the download time below is read out of the ticket header set here.
    link().setTicketHeaders(headers);
    headers.emplace("name", PhoneProtocol::percentEncodeUtf8(task().arg1.toString()).toStdString());
    // The category comes from the target's name, since the part file's ".part" ending would hide
    // the type.
    headers.emplace("type", fileCategory(target).toStdString());
    headers.emplace("downloadtime", ticketTime(headers));
    const std::chrono::milliseconds timeout(DaemonSettings::instance().phoneRequestTimeoutMs());
    // The first callback lets the transfer go on while no stop was asked for; the second is the
    // caller's notice.
    return receivePhoneFile(
        phoneClient({timeout, timeout, timeout}), headers, part, receipt, [this] { return stopReason() == Stop::None; },
        notice);
}

bool DownloadJob::cachedCopyCurrent(const QString& target)
{
    // A missing file has size 0 and so is fetched too. The limit is inclusive: a copy of exactly
    // 5242880 bytes is fetched again, one byte more is checked.
    if (QFileInfo(target).size() <= kUncheckedCacheBytes) {
        return false;
    }
    QString md5;
    QString etag;
    hashTabTask(md5, etag);
    // An empty MD5 means the query failed, and the file is fetched. The local file is hashed only
    // when there is something to compare with; "AB12" matches "ab12".
    if (md5.isEmpty() || md5.compare(fileMd5Hex(target), Qt::CaseInsensitive) != 0) {
        return false;
    }
    report(target, QLatin1String(ResultCode::DownloadDone), etag);
    return true;
}

void DownloadJob::hashTabTask(QString& md5, QString& etag)
{
    httplib::Headers headers;
    link().setTicketHeaders(headers);
    headers.emplace("name", PhoneProtocol::percentEncodeUtf8(task().arg1.toString()).toStdString());
    const std::chrono::milliseconds timeout(DaemonSettings::instance().hashQueryTimeoutMs());
    PhoneClient& client = phoneClient({timeout, timeout, timeout});
    const httplib::Result reply = client.post("/hashtab", headers, "", "application/x-www-form-urlencoded");
    const RequestOutcome outcome = client.outcome(reply);
    // The reply is dereferenced further down, so this return must stay ahead of it. The outputs
    // keep what the caller passed in, which is empty strings here.
    if (outcome.code != 0) {
        qInfo().noquote() << "hashTabTask:" << outcome.code << outcome.info;
        return;
    }
    md5.clear();
    etag.clear();
    QJsonObject body;
    if (!parseJsonObject(QString::fromStdString(reply->body), body)) {
        qCWarning(daemonLog) << "invalid json data";
        return;
    }
    // Both members are checked before either is assigned, so the caller never gets an MD5 without
    // its tag.
    for (const char* member : {"MD5", "ETag"}) {
        if (!body.value(QLatin1String(member)).isString()) {
            qInfo() << "missing " << member;
            return;
        }
    }
    md5 = body.value(QLatin1String("MD5")).toString();
    etag = body.value(QLatin1String("ETag")).toString();
}

void DownloadJob::report(const QString& target, const QString& code, const QString& etag)
{
    const bool done = code == QLatin1String(ResultCode::DownloadDone);
    // The task type chooses the signal, not m_forCache. It also decides how arg3 is read: as a
    // bool for a plain download, as the application name otherwise.
    if (task().type == ETT_Download) {
        const quint64 size = m_forCache ? 0 : task().arg3.toBool();
        // The path is passed on only for a finished download; other codes carry an empty one. The
        // cache result below names the local file in either case.
        emit sigTransferResult(transferResultOf(code, done ? target : QString(), size, task().taskId), task().context);
        return;
    }
    qInfo() << "download for the cache:" << code;
    CacheResult result;
    result.type = task().type;
    result.code = code;
    result.localFile = target;
    result.remoteFile = task().arg1.toString();
    result.etag = etag;
    result.context = task().context;
    result.appName = task().arg3.toString();
    emit sigCacheResult(result);
}
