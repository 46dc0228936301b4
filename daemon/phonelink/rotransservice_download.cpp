// RoTransService: copies of phone files: single downloads, downloads into the cache of opened files, copy batches,
// and the clean-up of the phone's stale temporary files in the receive folder.
#include "rotransservice.h"

#include "cancelset.h"

#include "httpstatus.h"
#include "resultcodes.h"
#include "storage/downloadhistoryinfo.h"
#include "transferresultof.h"
#include "utils/crypto.h"
#include "utils/daemonsettings.h"
#include "utils/jsonobject.h"
#include "utils/logtext.h"
#include "utils/randomids.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QThread>

#include <cstdio>

namespace {

constexpr char kQuitDownload[] = "The computer disconnect actively and quit downloading";
// A cached copy up to this size is fetched again without asking the phone for its MD5.
constexpr qint64 kUncheckedCacheBytes = 5 * 1024 * 1024;
constexpr int kAfterSearchPauseMs = 100;
constexpr qint64 kTemporaryMaxAgeSeconds = 7 * 24 * 3600;
constexpr int kStagedBytes = 128 * 1024;

QString partName(const QString& target)
{
    return target + QLatin1String(".part");
}

// The first free name of target's folder.
QString uniqueTarget(const QString& target)
{
    const int slash = target.lastIndexOf(QLatin1Char('/'));
    const QString folder = target.left(slash);
    QString name = target.mid(slash + 1);
    RoTransService::uniqueFileName(folder, name);
    return folder + QLatin1Char('/') + name;
}

// "image", "audio", "video" or "document", by the MIME database.
QString fileCategory(const QString& localPath)
{
    const QString type = QMimeDatabase().mimeTypeForFile(localPath).name();
    for (const char* category : {"image", "audio", "video"}) {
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
    return ticket == headers.end() ? std::string()
                                   : QString::fromStdString(ticket->second).section(':', 1, 1).toStdString();
}

bool isPlainName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
           name != QLatin1String("..");
}

} // namespace

bool RoTransService::replaceWith(const QString& part, const QString& target)
{
    return std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) == 0;
}

httplib::Result RoTransService::receivePhoneFile(const httplib::Headers& headers, QFile& part,
                                                 PhoneFileReceipt& receipt, const std::function<bool()>& keepGoing,
                                                 const std::function<void()>& notice, std::optional<qint64> maxBytes)
{
    qint64 received = 0;
    // The library hands over small chunks; the file gets them in larger writes.
    QByteArray staged;
    staged.reserve(kStagedBytes);
    const auto flush = [&part, &staged, &receipt] {
        receipt.writeFailed = receipt.writeFailed || part.write(staged) != staged.size();
        staged.clear();
        return !receipt.writeFailed;
    };
    const std::unique_ptr<PhoneClient> client = taskClient();
    httplib::Result reply = client->getStreamed(
        "/downloadfile", headers,
        [&receipt](const httplib::Response& response) {
            receipt.status = response.status;
            receipt.etag = response.get_header_value("ETag");
            return true;
        },
        [&](const char* data, size_t length) {
            if (!keepGoing()) {
                return false;
            }
            // An error page is no part of the file.
            if (receipt.status == HttpStatus::Ok) {
                received += qint64(length);
                if (maxBytes && received > *maxBytes) {
                    receipt.tooLarge = true;
                    return false;
                }
                staged.append(data, int(length));
                if (staged.size() >= kStagedBytes && !flush()) {
                    return false;
                }
            }
            notice();
            return true;
        });
    if (reply) {
        // A reply cut off at a bound has a status of its own, whatever its head said.
        receipt.status = reply->status;
        flush();
    }
    client->outcome(reply);
    return reply;
}

httplib::Result RoTransService::downloadPhoneFile(const QString& phonePath, const QString& target, QFile& part,
                                                  PhoneFileReceipt& receipt, const std::function<bool()>& keepGoing,
                                                  const std::function<void()>& notice)
{
    httplib::Headers headers;
    setTicketHeaders(headers);
    headers.emplace("name", percentEncodeUtf8(phonePath).toStdString());
    headers.emplace("type", fileCategory(target).toStdString());
    headers.emplace("downloadtime", ticketTime(headers));
    return receivePhoneFile(headers, part, receipt, keepGoing, notice);
}

bool RoTransService::downloadTask(const FileTask& task, bool forCache, bool retry, bool uniqueName)
{
    const QString phonePath = task.arg1.toString();
    const QString target = uniqueName ? uniqueTarget(task.arg2.toString()) : task.arg2.toString();
    if (task.type == ETT_OpenFile && cachedCopyCurrent(task, target)) {
        return true;
    }
    // The target stays as it is until the whole file is in.
    QFile part(partName(target));
    if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCWarning(daemonLog) << "downloadTask: cannot write" << part.fileName();
        emit sigTransferResult(transferResultOf(ResultCode::DownloadTargetUnwritable, phonePath), task.context);
        return false;
    }
    const auto keepGoing = [this, &task, retry] {
        if (m_fileService->isInterrupted()) {
            return false;
        }
        if (m_cancels.contains(task.taskId) || !m_fileService->checkMatched()) {
            if (retry) {
                markRetryStopped();
            }
            return false;
        }
        return true;
    };
    PhoneFileReceipt receipt;
    const httplib::Result reply =
        downloadPhoneFile(phonePath, target, part, receipt, keepGoing, reconnectedNotice(task.type, retry));
    part.close();
    if (receipt.writeFailed) {
        qCWarning(daemonLog) << "downloadTask: writing" << part.fileName() << "failed";
        part.remove();
        emit sigTransferResult(transferResultOf(ResultCode::DownloadTargetUnwritable, phonePath), task.context);
        return true;
    }
    if (!reply) {
        qCWarning(daemonLog) << "http result error";
        qCWarning(daemonLog).noquote()
            << QStringLiteral("file:%1 download error,delete error file").arg(part.fileName());
        part.remove();
        return endUnansweredDownload(task, forCache, retry);
    }
    const QString etag = QString::fromStdString(receipt.etag);
    if (receipt.status == HttpStatus::Ok && replaceWith(part.fileName(), target)) {
        reportDownload(task, forCache, target, QLatin1String(ResultCode::DownloadDone), etag);
        return true;
    }
    qInfo().noquote() << "downloadTask:" << receipt.status << httpReasonPhrase(receipt.status);
    part.remove();
    reportDownload(task, forCache, target, QLatin1String(ResultCode::DownloadRefused), etag);
    return true;
}

bool RoTransService::cachedCopyCurrent(const FileTask& task, const QString& target)
{
    if (QFileInfo(target).size() <= kUncheckedCacheBytes) {
        return false;
    }
    QString md5;
    QString etag;
    hashTabTask(task.arg1.toString(), md5, etag);
    if (md5.isEmpty() || md5.compare(fileMd5Hex(target), Qt::CaseInsensitive) != 0) {
        return false;
    }
    reportDownload(task, true, target, QLatin1String(ResultCode::DownloadDone), etag);
    return true;
}

bool RoTransService::endUnansweredDownload(const FileTask& task, bool forCache, bool retry)
{
    if (!m_fileService->isInterrupted()) {
        // A cancelled download ends quietly; its caller asked for it.
        if (m_cancels.take(task.taskId)) {
            return false;
        }
        if (!m_fileService->checkMatched()) {
            reportDownload(task, forCache, task.arg2.toString(), QLatin1String(ResultCode::DownloadRefused), QString());
            return false;
        }
    }
    applyNoReply(task, retry, kQuitDownload);
    return false;
}

void RoTransService::reportDownload(const FileTask& task, bool forCache, const QString& target, const QString& code,
                                    const QString& etag)
{
    const bool done = code == QLatin1String(ResultCode::DownloadDone);
    if (task.type == ETT_Download) {
        const quint64 size = forCache ? 0 : task.arg3.toBool();
        emit sigTransferResult(transferResultOf(code, done ? target : QString(), size, task.taskId), task.context);
        return;
    }
    qInfo() << "download for the cache:" << code;
    CacheResult result;
    result.type = task.type;
    result.code = code;
    result.localFile = target;
    result.remoteFile = task.arg1.toString();
    result.etag = etag;
    result.context = task.context;
    result.appName = task.arg3.toString();
    emit sigCacheResult(result);
}

void RoTransService::hashTabTask(const QString& name, QString& md5, QString& etag)
{
    httplib::Headers headers;
    setTicketHeaders(headers);
    headers.emplace("name", percentEncodeUtf8(name).toStdString());
    const std::chrono::milliseconds timeout(DaemonSettings::instance().hashQueryTimeoutMs());
    const std::unique_ptr<PhoneClient> client = phoneClient({timeout, timeout, timeout});
    const httplib::Result reply = client->post("/hashtab", headers, "", "application/x-www-form-urlencoded");
    const RequestOutcome outcome = client->outcome(reply);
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
    for (const char* member : {"MD5", "ETag"}) {
        if (!body.value(QLatin1String(member)).isString()) {
            qInfo() << "missing " << member;
            return;
        }
    }
    md5 = body.value(QLatin1String("MD5")).toString();
    etag = body.value(QLatin1String("ETag")).toString();
}

void RoTransService::downloadBatchTask(const FileTask& task)
{
    const QList<QPair<QString, QString>> files = takeCopyBatch(task.arg1.toString());
    if (m_cancels.take(task.taskId)) {
        return;
    }
    bool allDelivered = true;
    for (const auto& file : files) {
        const auto attempt = [&](bool retry) {
            const FileTask subTask{uniqueTimestampMs(), ETT_Download, file.first, file.second, 0, false};
            bool skip = false;
            bool delivered = false;
            if (!downloadCopyFile(subTask, task, skip, retry, delivered) && !skip) {
                return false;
            }
            allDelivered = allDelivered && delivered;
            return true;
        };
        const auto aborted = [&] {
            if (!isBatchAborted(task.taskId)) {
                return false;
            }
            qInfo() << "quit downloadBatchTask";
            return true;
        };
        const BatchFileEnd end = attemptBatchFile(attempt, aborted);
        if (end == BatchFileEnd::GivenUp) {
            qCWarning(daemonLog) << "downloadbatchtask error,quit!!!";
            reportGivenUp();
        }
        if (end != BatchFileEnd::Done) {
            return;
        }
        if (isBatchAborted(task.taskId)) {
            qInfo() << "quit batchfile task";
            return;
        }
    }
    const char* code = allDelivered ? ResultCode::DownloadDone : ResultCode::DownloadRefused;
    emit sigTransferResult(transferResultOf(code, QString(), 0, task.taskId), task.context);
}

RoTransService::BatchFileEnd RoTransService::attemptBatchFile(const std::function<bool(bool retry)>& attempt,
                                                              const std::function<bool()>& aborted)
{
    for (int failures = 0;;) {
        if (attempt(failures > kQuietAttempts)) {
            return BatchFileEnd::Done;
        }
        if (aborted()) {
            return BatchFileEnd::Aborted;
        }
        ++failures;
        if (lookForPhone() && !m_stop.pause(std::chrono::milliseconds(kAfterSearchPauseMs))) {
            return BatchFileEnd::Aborted;
        }
        reportFailedAttempt(failures);
        if (failures >= kReconnectAttempts) {
            return BatchFileEnd::GivenUp;
        }
    }
}

bool RoTransService::isBatchAborted(quint64 taskId)
{
    if (m_cancels.take(taskId)) {
        return true;
    }
    return m_fileService->isInterrupted();
}

bool RoTransService::downloadCopyFile(const FileTask& subTask, const FileTask& batchTask, bool& skip, bool retry,
                                      bool& delivered)
{
    const QString target = subTask.arg2.toString();
    QFile part(partName(target));
    if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCWarning(daemonLog) << "downloadCopyFile: cannot write" << part.fileName();
        skip = true;
        return false;
    }
    const auto keepGoing = [this, &batchTask] {
        return !m_fileService->isInterrupted() && !m_cancels.contains(batchTask.taskId);
    };
    PhoneFileReceipt receipt;
    const httplib::Result reply = downloadPhoneFile(subTask.arg1.toString(), target, part, receipt, keepGoing,
                                                    reconnectedNotice(batchTask.type, retry));
    part.close();
    delivered =
        reply && !receipt.writeFailed && receipt.status == HttpStatus::Ok && replaceWith(part.fileName(), target);
    if (!delivered) {
        part.remove();
    }
    if (!reply && !receipt.writeFailed) {
        qCWarning(daemonLog).noquote()
            << QStringLiteral("file:%1 download error,delete error file").arg(part.fileName());
        return false;
    }
    return true;
}

void RoTransService::cleanDownloadCache(const FileTask&)
{
    DownloadHistoryInfo* history = DownloadHistoryInfo::instance();
    const qint64 oldest = QDateTime::currentSecsSinceEpoch() - kTemporaryMaxAgeSeconds;
    const QString folder = receiveFolderPath();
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
        if (file.lastModified().toSecsSinceEpoch() > oldest) {
            continue;
        }
        history->deleteRecords(sameTask);
        if (!QFile::remove(file.filePath())) {
            qCWarning(daemonLog) << "delete cache file failed";
        }
    }
}
