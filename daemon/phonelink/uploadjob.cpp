// UploadJob: headers, body, progress and report of one upload attempt.
#include "uploadjob.h"

#include "cancelset.h"
#include "reusedclient.h"
#include "rotransservice.h"
#include "transferresultof.h"
#include "transservicehost.h"
#include "utils/daemonsettings.h"

#include "resultcodes.h"

#include <QDebug>
#include <QFileInfo>

namespace {

// Bytes read and written at a time; progress is checked by UploadProgress's own step.
constexpr qint64 kBlockBytes = 256 * 1024;

} // namespace

UploadJob::UploadJob(const Link& link, const FileTask& task, bool isCache, ReusedClient& client)
    : m_link(link), m_task(task), m_isCache(isCache), m_client(client), m_file(task.arg1.toString()),
      m_stopId(task.taskId)
{
    m_link.transport.setTicketHeaders(m_headers);
}

void UploadJob::joinFolder(quint64 folderId, BatchProgress& progress)
{
    m_stopId = folderId;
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
    const std::string id = std::to_string(m_task.taskId);
    const QString name = QFileInfo(m_file.fileName()).fileName();
    m_headers.emplace("name", RoTransService::percentEncodeUtf8(name).toStdString());
    m_headers.emplace("uploadtime", id);
    m_headers.emplace("taskID", id);
    m_headers.emplace("offSet", std::to_string(offset));
    m_headers.emplace("fileNameTemp", RoTransService::percentEncodeUtf8(fileNameTemp).toStdString());
    return true;
}

bool UploadJob::addCacheHeaders()
{
    const QByteArray phonePath = m_task.arg2.toString().toUtf8();
    const QByteArray etag = m_task.arg3.toString().toUtf8();
    if (!RoTransService::isSafeHeaderValue(phonePath) || !RoTransService::isSafeHeaderValue(etag)) {
        qInfo() << "uploadTask: a phone path or tag with control characters is not sent";
        return false;
    }
    m_headers.emplace("zhongguo", phonePath.toStdString());
    m_headers.emplace("name", RoTransService::percentEncodeUtf8(m_task.arg2.toString()).toStdString());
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
    m_buffer.resize(kBlockBytes);
    const DaemonSettings& settings = DaemonSettings::instance();
    const std::chrono::milliseconds timeout(settings.phoneRequestTimeoutMs());
    // How long the phone may take to answer after the body's last byte, on top of the read time-out.
    const int pauseSeconds = uploadEndPauseSeconds(m_bodyBytes, settings.uploadEndPauseBytesPerSecond());
    PhoneClient& client = m_link.transport.phoneClient(m_client, {timeout, timeout, timeout});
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
    m_stop = currentStop();
    if (m_stop != Stop::None) {
        qInfo() << (m_stop == Stop::Interrupted ? kInterruptedText : "uploadtask stop");
        return false;
    }
    const qint64 wanted = qMin(kBlockBytes, m_progress->remaining());
    // A file that got shorter would otherwise be read at its end for ever.
    if (m_file.read(m_buffer.data(), wanted) != wanted) {
        qInfo() << "uploadtask stop: the file got shorter";
        m_stop = Stop::ShortRead;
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

UploadJob::Stop UploadJob::currentStop() const
{
    if (m_link.cancels.contains(m_stopId)) {
        return Stop::Cancelled;
    }
    if (!m_link.host.checkMatched()) {
        return Stop::Unmatched;
    }
    return m_link.host.isInterrupted() ? Stop::Interrupted : Stop::None;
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
        emit m_link.transport.sigTransferResult(
            progressResultOf(ResultCode::UploadProgress, name, m_stopId, folderPercent), 0);
    }
}

void UploadJob::reportPercent(int percent)
{
    emit m_link.transport.sigTransferResult(
        progressResultOf(ResultCode::UploadProgress, m_task.arg1.toString(), m_task.taskId, percent), 0);
}

void UploadJob::report(const QString& code)
{
    const bool delivered = code == QLatin1String(ResultCode::UploadDone);
    // An empty body had no block that reported its end.
    if (delivered && m_bodyBytes == 0) {
        reportPercent(100);
    }
    if (!m_isCache) {
        emit m_link.transport.sigTransferResult(transferResultOf(code, m_task.arg1.toString(), 0, m_task.taskId),
                                                m_task.context);
        return;
    }
    CacheResult result;
    result.type = m_task.type;
    result.code = code;
    result.localFile = m_task.arg1.toString();
    result.remoteFile = m_task.arg2.toString();
    // Only a copy the phone took gives the file a new tag.
    if (delivered) {
        result.etag = QString::fromLatin1(m_sentSha1.result().toHex());
    }
    result.context = m_task.context;
    emit m_link.transport.sigCacheResult(result);
}
