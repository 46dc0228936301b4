// RoTransService: the ticket headers and client of a desktop request, and the relay of its jobs' and parts' results.
#include "rotransservice.h"

#include "catalogjob.h"
#include "reusedclient.h"
#include "transferjob.h"
#include "utils/daemonsettings.h"

// Gives the service's requests their ticket headers and clients, both taken from m_jobLink, and
// passes the signals of jobs and parts on as the service's own. A job is connected when it is
// enlisted, the session and reconnect parts in relayParts. All these connections are direct, so a
// relayed signal runs in the thread that emitted it and before the emit returns.
void RoTransService::setTicketHeaders(httplib::Headers& headers) const
{
    m_jobLink.setTicketHeaders(headers);
}

// The one configured request time-out fills all three fields of ClientTimeouts.
std::unique_ptr<PhoneClient> RoTransService::taskClient() const
{
    const std::chrono::milliseconds timeout(DaemonSettings::instance().phoneRequestTimeoutMs());
    return phoneClient({timeout, timeout, timeout});
}

std::unique_ptr<PhoneClient> RoTransService::phoneClient(const ClientTimeouts& timeouts) const
{
    return m_jobLink.phoneClient(timeouts);
}

PhoneClient& RoTransService::phoneClient(ReusedClient& client, const ClientTimeouts& timeouts) const
{
    return m_jobLink.phoneClient(client, timeouts);
}

// Connects before the entry exists, so a listed job is already relayed. Enlist a job once only: a
// second call would connect it again and double its signals.
LiveJobs::Entry RoTransService::enlist(TransferJob& job)
{
    connect(&job, &TransferJob::sigTransferResult, this, &RoTransService::sigTransferResult, Qt::DirectConnection);
    connect(&job, &TransferJob::sigCacheResult, this, &RoTransService::sigCacheResult, Qt::DirectConnection);
    return LiveJobs::Entry(m_liveJobs, job);
}

// Meant to run once per service, as a repeated call would relay each signal twice.
void RoTransService::relayParts()
{
    const SessionKeeping* keeping = &m_sessionKeeping;
    connect(keeping, &SessionKeeping::sigEchoResult, this, &RoTransService::sigEchoResult, Qt::DirectConnection);
    connect(keeping, &SessionKeeping::sigInterruptResult, this, &RoTransService::sigInterruptResult,
            Qt::DirectConnection);
    connect(keeping, &SessionKeeping::sigTransferResult, this, &RoTransService::sigTransferResult,
            Qt::DirectConnection);
    connect(keeping, &SessionKeeping::sigMdnsQuery, this, &RoTransService::sigMdnsQuery, Qt::DirectConnection);
    const PhoneReconnect* reconnect = &m_reconnect;
    connect(reconnect, &PhoneReconnect::sigTransferResult, this, &RoTransService::sigTransferResult,
            Qt::DirectConnection);
    connect(reconnect, &PhoneReconnect::sigInterruptResult, this, &RoTransService::sigInterruptResult,
            Qt::DirectConnection);
    connect(reconnect, &PhoneReconnect::sigPhoneMoved, this, &RoTransService::sigPhoneMoved, Qt::DirectConnection);
}

LiveJobs::Entry RoTransService::enlist(CatalogJob& job)
{
    connect(&job, &CatalogJob::sigFileCatalog, this, &RoTransService::sigFileCatalog, Qt::DirectConnection);
    // The cast selects the TransferJob overload; without it this function would call itself
    // without end.
    return enlist(static_cast<TransferJob&>(job));
}
