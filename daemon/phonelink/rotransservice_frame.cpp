// RoTransService: the frame of the phone protocol: ticket headers, the check of a phone request, percent-encoding
// and the client of a desktop request.
#include "rotransservice.h"

#include "reusedclient.h"

#include "catalogjob.h"
#include "httpstatus.h"
#include "phoneserver.h"
#include "transferjob.h"
#include "utils/crypto.h"

#include <QStringList>

namespace {

QString headerValue(const httplib::Headers& headers, const char* name)
{
    const auto found = headers.find(name);
    return found == headers.end() ? QString() : QString::fromStdString(found->second);
}

} // namespace

void RoTransService::setTicketHeaders(httplib::Headers& headers) const
{
    m_jobLink.setTicketHeaders(headers);
}

bool RoTransService::hasProtocolVersion(const httplib::Headers& headers)
{
    return headerValue(headers, "X-KESH-Version") == QLatin1String(PhoneJobLink::kProtocolVersion);
}

int RoTransService::checkRequest(const httplib::Headers& headers) const
{
    if (!hasProtocolVersion(headers)) {
        return HttpStatus::BadRequest;
    }
    // The key alone identifies the phone: neither the ticket's host id nor its age is checked.
    const QStringList parts = headerValue(headers, "X-KESH-Ticket").split(QLatin1Char(':'));
    const QString hostId = parts.value(0);
    const QString time = parts.value(1);
    const QString signature = parts.value(2);
    const QString phoneKey = m_fileService->phoneKey();
    const int status = m_fileService->sessionStatus();
    // The key outlives the session; only a phone that is connecting or matched is let in.
    if (phoneKey.isEmpty() ||
        (status != TransServiceHost::StatusConnecting && status != TransServiceHost::StatusMatched)) {
        return HttpStatus::Unauthorized;
    }
    if (!constantTimeEquals(makeTicket(phoneKey, hostId, time).toUtf8(), signature.toUtf8())) {
        return HttpStatus::Unauthorized;
    }
    PhoneServer::vouchForRequest();
    return HttpStatus::Ok;
}

QString RoTransService::percentEncodeUtf8(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toPercentEncoding());
}

std::unique_ptr<PhoneClient> RoTransService::phoneClient(const ClientTimeouts& timeouts) const
{
    return m_jobLink.phoneClient(timeouts);
}

PhoneClient& RoTransService::phoneClient(ReusedClient& client, const ClientTimeouts& timeouts) const
{
    return m_jobLink.phoneClient(client, timeouts);
}

LiveJobs::Entry RoTransService::enlist(TransferJob& job)
{
    connect(&job, &TransferJob::sigTransferResult, this, &RoTransService::sigTransferResult, Qt::DirectConnection);
    connect(&job, &TransferJob::sigCacheResult, this, &RoTransService::sigCacheResult, Qt::DirectConnection);
    return LiveJobs::Entry(m_liveJobs, job);
}

LiveJobs::Entry RoTransService::enlist(CatalogJob& job)
{
    connect(&job, &CatalogJob::sigFileCatalog, this, &RoTransService::sigFileCatalog, Qt::DirectConnection);
    return enlist(static_cast<TransferJob&>(job));
}
