// CatalogJob: the requests of a listing's pages, the reading of each reply and the bounds of a listing.
#include "catalogjob.h"

#include "catalogpaging.h"
#include "httpstatus.h"
#include "joblink.h"
#include "phoneclient.h"
#include "phoneprotocol.h"
#include "resultcodes.h"
#include "transferresultof.h"
#include "utils/daemonsettings.h"
#include "utils/jsonobject.h"
#include "utils/logtext.h"

#include <QDebug>
#include <QJsonArray>
#include <QUrl>

namespace {

// Lists a phone folder by asking page after page and emitting each page's items as they come. The
// page number and byte total live in the shared paging object under the task's context, not in the
// job, so an attempt after a lost reply goes on at the page that failed. start must come before
// the first attempt only, since it sets the page back to 1. A stop, a bound or an unusable page
// makes the paging forget the listing.
constexpr char kQuitListing[] = "The computer disconnect actively and quit downloading";

QStringList texts(const QJsonValue& list)
{
    QStringList items;
    for (const QJsonValue& item : list.toArray()) {
        // Items that are not strings are skipped, and a value that is no array gives an empty
        // list.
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
        // For example, "a%20b.txt" becomes "a b.txt".
        files.append(QUrl::fromPercentEncoding(file.toUtf8()));
    }
    return files;
}

} // namespace

CatalogJob::CatalogJob(JobLink& link, const FileTask& task, CatalogPaging& paging)
    : TransferJob(link, task), m_paging(paging)
{
}

void CatalogJob::start()
{
    m_paging.start(task().context);
}

CatalogJob::End CatalogJob::run(const std::function<void()>& notice)
{
    const quint64 context = task().context;
    const QByteArray folder = task().arg1.toString().toUtf8();
    // The folder travels as a header value, where a line break would end the header early. The
    // check comes before the first request, and the view still gets its empty last page.
    if (!PhoneProtocol::isSafeHeaderValue(folder)) {
        end("a folder path with control characters is not sent");
        return End::Listed;
    }
    // Every page is a request of its own, with a new ticket.
    for (;;) {
        const int page = m_paging.page(context);
        QByteArray body;
        const httplib::Result reply = getPage(folder, page, body, notice);
        // Looked at before the reply, so a session that ended during the request drops even a page
        // that arrived well.
        const Stop stop = stopReason();
        if (stop == Stop::Stopped || stop == Stop::Interrupted) {
            m_paging.forget(context);
            qInfo() << kQuitListing;
            return End::Dropped;
        }
        if (!reply) {
            // The paging keeps its entry here, so the next run asks this same page again.
            m_failedPage = page;
            return End::NoReply;
        }
        // takePage comes first, so a page that arrived is handed on even when the stop reason then
        // ends the listing.
        if (!takePage(*reply, body) || stopReason() != Stop::None) {
            return End::Listed;
        }
    }
}

httplib::Result CatalogJob::getPage(const QByteArray& folder, int page, QByteArray& body,
                                    const std::function<void()>& notice)
{
    httplib::Headers headers;
    link().setTicketHeaders(headers);
    headers.emplace("filepath", folder.toStdString());
    headers.emplace("filePageIndex", std::to_string(page));
    const std::chrono::milliseconds timeout(DaemonSettings::instance().phoneRequestTimeoutMs());
    PhoneClient& client = phoneClient({timeout, timeout, timeout});
    httplib::Result reply = client.get("/listcatalog", headers, notice);
    client.outcome(reply);
    if (reply) {
        body = QByteArray::fromStdString(reply->body);
    }
    return reply;
}

void CatalogJob::forgetUnlessPast(int page)
{
    // If page 3 failed and the paging still says 3, no later attempt got further and the listing
    // goes. If it says 4, the listing moved on and is kept.
    if (m_paging.page(task().context) == page) {
        m_paging.forget(task().context);
    }
}

bool CatalogJob::takePage(const httplib::Response& reply, const QByteArray& body)
{
    const quint64 context = task().context;
    if (reply.status == HttpStatus::Unauthorized) {
        emit sigTransferResult(transferResultOf(ResultCode::CatalogRefused), 0);
        return false;
    }
    if (reply.status == PhoneClient::ReplyTooLarge) {
        end("the page is too large");
        return false;
    }
    const std::string more = reply.get_header_value("isGetData");
    if (more.empty()) {
        qCWarning(daemonLog) << "isGetData is empty,maybe app version error,listcataloglist task not success";
        return false;
    }
    // Only the exact text "false" marks the last page; any other value that is not empty asks for
    // more.
    const bool last = more == "false";
    // Read before finishPage, which raises the number or removes it.
    const int page = m_paging.page(context);
    // The total counts the raw reply bodies of the listing so far, not the decoded items.
    const qint64 received = m_paging.addItems(context, catalogItems(body), body.size());
    emit sigFileCatalog(m_paging.finishPage(context, last), context);
    // A phone that never says "false" would be asked for ever, and pages near the reply limit would fill the bus.
    const DaemonSettings& settings = DaemonSettings::instance();
    // The items of this page have already gone to the view. With a page limit of 50, page 50 is
    // still shown and page 51 is never asked.
    if (!last && (page >= settings.listingPageLimit() || received >= settings.listingBytes())) {
        qInfo() << "listCatalogTask: the listing ends at page" << page << "after" << received << "bytes";
        m_paging.forget(context);
        return false;
    }
    return !last;
}

void CatalogJob::end(const char* why)
{
    qInfo() << "listCatalogTask: the listing ends," << why;
    m_paging.forget(task().context);
    emit sigFileCatalog(QStringList(), task().context);
}
