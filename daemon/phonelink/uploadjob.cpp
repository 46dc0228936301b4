// UploadJob: headers, body, progress and report of one upload attempt.
#include "uploadjob.h"

#include "joblink.h"
#include "phoneprotocol.h"
#include "reusedclient.h"
#include "transferresultof.h"
#include "utils/daemonsettings.h"

#include "resultcodes.h"

#include <QDebug>
#include <QFileInfo>

namespace {

// Bytes read and written at a time; progress is checked by UploadProgress's own step.
constexpr qint64 kBlockBytes = 256 * 1024;

} // namespace

UploadJob::UploadJob(JobLink& link, const FileTask& task, bool isCache, ReusedClient& client)
    : TransferJob(link, task, &client), m_isCache(isCache), m_file(task.arg1.toString())
{
    link.setTicketHeaders(m_headers);
}

void UploadJob::joinFolder(quint64 folderId, BatchProgress& progress)
{
    stopWith(folderId, true);
    m_folderId = folderId;
    m_batch = &progress;
}

bool UploadJob::open()
{
    if (!m_file.open(QIODevice::ReadOnly)) {
        qInfo().noquote() << "open file error: " + m_file.errorString() + "  file path: " + m_file.fileName();
        return false;
    }
    // The body is the file as it is now, whatever size was recorded.
    m_length = m_file.size();
    return true;
}

bool UploadJob::resumeAt(qint64 offset, const QString& fileNameTemp)
{
    if (offset > m_length || !m_file.seek(offset)) {
        qInfo() << "upload: the phone holds" << offset << "of" << m_length << "bytes of" << m_file.fileName();
        return false;
    }
    m_offset = offset;
    const std::string id = std::to_string(task().taskId);
    const QString name = QFileInfo(m_file.fileName()).fileName();
    m_headers.emplace("name", PhoneProtocol::percentEncodeUtf8(name).toStdString());
    m_headers.emplace("uploadtime", id);
    m_headers.emplace("taskID", id);
    m_headers.emplace("offSet", std::to_string(offset));
    m_headers.emplace("fileNameTemp", PhoneProtocol::percentEncodeUtf8(fileNameTemp).toStdString());
    return true;
}

bool UploadJob::addCacheHeaders()
{
    const QByteArray phonePath = task().arg2.toString().toUtf8();
    const QByteArray etag = task().arg3.toString().toUtf8();
    if (!PhoneProtocol::isSafeHeaderValue(phonePath) || !PhoneProtocol::isSafeHeaderValue(etag)) {
        qInfo() << "uploadTask: a phone path or tag with control characters is not sent";
        return false;
    }
    m_headers.emplace("zhongguo", phonePath.toStdString());
    m_headers.emplace("name", PhoneProtocol::percentEncodeUtf8(task().arg2.toString()).toStdString());
    m_headers.emplace("If-Match", etag.toStdString());
    return true;
}

httplib::Result UploadJob::post(const std::function<void()>& notice)
{
    m_progress.emplace(m_length, m_offset);
    m_bodyBytes = m_progress->remaining();
    if (m_batch) {
        m_batch->startAttempt(quint64(m_offset));
    }
    m_notice = notice;
    m_buffer.resize(size_t(qBound<qint64>(1, m_bodyBytes, kBlockBytes)));
    const DaemonSettings& settings = DaemonSettings::instance();
    const std::chrono::milliseconds timeout(settings.phoneRequestTimeoutMs());
    // How long the phone may take to answer after the body's last byte, on top of the read time-out.
    const int pauseSeconds = uploadEndPauseSeconds(m_bodyBytes, settings.uploadEndPauseBytesPerSecond());
    PhoneClient& client = phoneClient({timeout, timeout, timeout});
    // The reply is read as soon as it comes; a phone that needs the pause after a large body gets it as read time.
    client.setTimeouts({std::nullopt, timeout + std::chrono::seconds(pauseSeconds), std::nullopt});
    httplib::Result reply = client.post(
        "/uploadfile", m_headers, size_t(m_bodyBytes),
        [this](size_t, size_t, httplib::DataSink& sink) { return sendBlock(sink); }, "application/octet-stream");
    client.outcome(reply);
    m_file.close();
    return reply;
}

bool UploadJob::sendBlock(httplib::DataSink& sink)
{
    m_stoppedBy = stopReason();
    if (m_stoppedBy != Stop::None) {
        qInfo() << (m_stoppedBy == Stop::Interrupted ? kInterruptedText : "uploadtask stop");
        return false;
    }
    const qint64 wanted = qMin(kBlockBytes, m_progress->remaining());
    // A file that got shorter would otherwise be read at its end for ever.
    if (m_file.read(m_buffer.data(), wanted) != wanted) {
        qInfo() << "uploadtask stop: the file got shorter";
        m_shortRead = true;
        return false;
    }
    if (!sink.write(m_buffer.data(), size_t(wanted))) {
        return false;
    }
    if (m_isCache) {
        m_sentSha1.addData(m_buffer.data(), int(wanted));
    }
    m_notice();
    reportBlock(wanted);
    return true;
}

void UploadJob::reportBlock(qint64 bytes)
{
    const QList<int> percents = m_progress->advance(bytes);
    if (!m_batch) {
        for (int percent : percents) {
            reportPercent(percent);
        }
        return;
    }
    const int folderPercent = m_batch->advance(quint64(bytes));
    if (folderPercent >= 0) {
        const QString name = QFileInfo(m_file.fileName()).fileName();
        emit sigTransferResult(progressResultOf(ResultCode::UploadProgress, name, m_folderId, folderPercent), 0);
    }
}

void UploadJob::reportPercent(int percent)
{
    emit sigTransferResult(progressResultOf(ResultCode::UploadProgress, task().arg1.toString(), task().taskId, percent),
                           0);
}

void UploadJob::report(const QString& code)
{
    const bool delivered = code == QLatin1String(ResultCode::UploadDone);
    // An empty body had no block that reported its end.
    if (delivered && m_bodyBytes == 0) {
        reportPercent(100);
    }
    if (!m_isCache) {
        emit sigTransferResult(transferResultOf(code, task().arg1.toString(), 0, task().taskId), task().context);
        return;
    }
    CacheResult result;
    result.type = task().type;
    result.code = code;
    result.localFile = task().arg1.toString();
    result.remoteFile = task().arg2.toString();
    // Only a copy the phone took gives the file a new tag.
    if (delivered) {
        result.etag = QString::fromLatin1(m_sentSha1.result().toHex());
    }
    result.context = task().context;
    emit sigCacheResult(result);
}
