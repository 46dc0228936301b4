// TransferJob: the stop test and the client that every job shares.
#include "transferjob.h"

#include "cancelset.h"
#include "joblink.h"
#include "transferresultof.h"

// Without a shared client, requests go through the job's own m_ownClient; a shared one is held by
// reference and must outlive the job.
TransferJob::TransferJob(JobLink& link, const FileTask& task, ReusedClient* client)
    : m_link(link), m_task(task), m_markId(task.taskId), m_client(client ? *client : m_ownClient)
{
}

TransferJob::Stop TransferJob::stopReason() const
{
    // The transport's stop wins, and the session is then not asked at all.
    return m_stop.stopped() ? Stop::Stopped : sessionStop();
}

TransferJob::Stop TransferJob::sessionStop() const
{
    return sessionStop(m_link, m_markId, m_stopsInterrupted, m_stopsUnmatched);
}

TransferJob::Stop TransferJob::sessionStop(JobLink& link, quint64 markId, bool whenInterrupted, bool whenUnmatched)
{
    // The order decides which reason is told when several hold: an interrupted session hides a
    // cancel mark, which stays set.
    if (whenInterrupted && sessionInterrupted(link)) {
        return Stop::Interrupted;
    }
    // Only looks at the mark, so each later block sees it too until takeCancel removes it.
    if (link.cancels().contains(markId)) {
        return Stop::Cancelled;
    }
    if (whenUnmatched && !link.checkMatched()) {
        return Stop::Unmatched;
    }
    return Stop::None;
}

bool TransferJob::sessionInterrupted(const JobLink& link)
{
    return link.isInterrupted();
}

bool TransferJob::takeCancel()
{
    return takeCancel(m_link, m_markId);
}

bool TransferJob::takeCancel(JobLink& link, quint64 markId)
{
    return link.cancels().take(markId);
}

// A lost match alone does not end the run, since whenUnmatched is passed as false.
bool TransferJob::isBatchAborted(JobLink& link, quint64 markId)
{
    // The mark is taken first, so that it goes even when the session ended too.
    return takeCancel(link, markId) || sessionStop(link, markId, true, false) == Stop::Interrupted;
}

PhoneClient& TransferJob::phoneClient(const ClientTimeouts& timeouts)
{
    return m_link.phoneClient(m_client, timeouts);
}

PhoneClient& TransferJob::peerClient(const QString& url, const ClientTimeouts& timeouts)
{
    return m_link.peerClient(m_client, url, timeouts);
}

void TransferJob::stopWith(quint64 markId, bool whenUnmatched)
{
    // The stop test and takeCancel follow the new id from here on, while emitProgress still
    // reports under the task's own.
    m_markId = markId;
    m_stopsUnmatched = whenUnmatched;
}

void TransferJob::ignorePhoneSession()
{
    // The transport's stop and the cancel mark still end the job.
    m_stopsUnmatched = false;
    m_stopsInterrupted = false;
}

void TransferJob::emitProgress(const char* code, int progress, quint64 context)
{
    emit sigTransferResult(progressResultOf(QLatin1String(code), QString(), m_task.taskId, progress), context);
}
