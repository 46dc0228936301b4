// RoTransService: the ticket headers and the client of a desktop request, and the relay of the jobs' results.
#include "rotransservice.h"

#include "catalogjob.h"
#include "reusedclient.h"
#include "transferjob.h"

void RoTransService::setTicketHeaders(httplib::Headers& headers) const
{
    m_jobLink.setTicketHeaders(headers);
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
