// RoTransService: browsing the phone: a folder listing page by page, and thumbnails of phone files.
#include "rotransservice.h"

#include "phonefile.h"

#include "catalogpaging.h"
#include "httpstatus.h"
#include "resultcodes.h"
#include "transferresultof.h"
#include "utils/daemonsettings.h"
#include "utils/jsonobject.h"
#include "utils/logtext.h"

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QUrl>

namespace {

constexpr char kQuitListing[] = "The computer disconnect actively and quit downloading";
constexpr char kQuitThumbnail[] = "The computer disconnect actively and quit";

QStringList texts(const QJsonValue& list)
{
    QStringList items;
    for (const QJsonValue& item : list.toArray()) {
        if (item.isString()) {
            items.append(item.toString());
        }
    }
    return items;
}

// Folders come as plain text; only when there are none, the files, which come percent-encoded.
QStringList catalogItems(const QByteArray& body)
{
    QJsonObject reply;
    if (!parseJsonObject(QString::fromUtf8(body), reply)) {
        return {};
    }
    const QJsonObject data = reply.value(QLatin1String("rtnData")).toObject();
    const QStringList folders = texts(data.value(QLatin1String("dirList")));
    if (!folders.isEmpty()) {
        return folders;
    }
    QStringList files;
    for (const QString& file : texts(data.value(QLatin1String("fileList")))) {
        files.append(QUrl::fromPercentEncoding(file.toUtf8()));
    }
    return files;
}

} // namespace

void RoTransService::startListing(const FileTask& task)
{
    if (task.arg1.toString() != QLatin1String("/")) {
        m_catalogPaging.start(task.context);
    }
}

bool RoTransService::listCatalogTask(const FileTask& task, bool retry)
{
    const quint64 context = task.context;
    const QByteArray folder = task.arg1.toString().toUtf8();
    if (folder == "/") {
        emit sigCancelThumbnailTasks(context);
        return true;
    }
    if (!isSafeHeaderValue(folder)) {
        endListing(context, "a folder path with control characters is not sent");
        return true;
    }
    const std::function<void()> notice = reconnectedNotice(task.type, retry);
    // Every page is a request of its own, with a new ticket, on this worker.
    for (;;) {
        const int page = m_catalogPaging.page(context);
        QByteArray body;
        const httplib::Result reply = getCatalogPage(folder, page, body, notice);
        if (sessionEnded(retry)) {
            m_catalogPaging.forget(context);
            qInfo() << kQuitListing;
            return false;
        }
        if (!reply) {
            if (!retry) {
                reconnectListing(task, page);
            }
            return false;
        }
        if (!takeCatalogPage(*reply, body, context) || !m_fileService->checkMatched()) {
            return true;
        }
    }
}

httplib::Result RoTransService::getCatalogPage(const QByteArray& folder, int page, QByteArray& body,
                                               const std::function<void()>& notice)
{
    httplib::Headers headers;
    setTicketHeaders(headers);
    headers.emplace("filepath", folder.toStdString());
    headers.emplace("filePageIndex", std::to_string(page));
    const std::unique_ptr<PhoneClient> client = taskClient();
    httplib::Result reply = client->get("/listcatalog", headers, notice);
    client->outcome(reply);
    if (reply) {
        body = QByteArray::fromStdString(reply->body);
    }
    return reply;
}

void RoTransService::reconnectListing(const FileTask& task, int failedPage)
{
    reconnectTask(task);
    // The loop did not get past the failed page.
    if (m_catalogPaging.page(task.context) == failedPage) {
        m_catalogPaging.forget(task.context);
    }
}

bool RoTransService::takeCatalogPage(const httplib::Response& reply, const QByteArray& body, quint64 context)
{
    if (reply.status == HttpStatus::Unauthorized) {
        emit sigTransferResult(transferResultOf(ResultCode::CatalogRefused), 0);
        return false;
    }
    if (reply.status == PhoneClient::ReplyTooLarge) {
        endListing(context, "the page is too large");
        return false;
    }
    const std::string more = reply.get_header_value("isGetData");
    if (more.empty()) {
        qCWarning(daemonLog) << "isGetData is empty,maybe app version error,listcataloglist task not success";
        return false;
    }
    const bool last = more == "false";
    const int page = m_catalogPaging.page(context);
    const qint64 received = m_catalogPaging.addItems(context, catalogItems(body), body.size());
    emit sigFileCatalog(m_catalogPaging.finishPage(context, last), context);
    // A phone that never says "false" would be asked for ever, and pages near the reply limit would fill the bus.
    const DaemonSettings& settings = DaemonSettings::instance();
    if (!last && (page >= settings.listingPageLimit() || received >= settings.listingBytes())) {
        qInfo() << "listCatalogTask: the listing ends at page" << page << "after" << received << "bytes";
        m_catalogPaging.forget(context);
        return false;
    }
    return !last;
}

void RoTransService::endListing(quint64 context, const char* why)
{
    qInfo() << "listCatalogTask: the listing ends," << why;
    m_catalogPaging.forget(context);
    emit sigFileCatalog(QStringList(), context);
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
    headers.emplace("name", percentEncodeUtf8(task.arg1.toString()).toStdString());
    headers.emplace("type", "thumbnails");
    PhoneFileReceipt receipt;
    const httplib::Result reply = receivePhoneFile(
        *taskClient(), headers, part, receipt, [this] { return !m_fileService->isInterrupted(); },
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
