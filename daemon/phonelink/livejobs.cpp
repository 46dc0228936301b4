// LiveJobs: enlisting a job connects its signals to the set's own.
#include "livejobs.h"

#include "catalogjob.h"
#include "sharereceivejob.h"
#include "sharesendjob.h"

// Relays each job's signals through the set's signals of the same name and returns the Entry that
// keeps the job in the set. The overloads for particular jobs connect their own signals first,
// then hand on to the TransferJob one, which connects the two common results and builds the Entry.
// Connecting comes before the Entry because its constructor may stop the job at once, and what the
// job emits from then on is already relayed.
LiveJobs::Entry LiveJobs::enlist(TransferJob& job)
{
    connect(&job, &TransferJob::sigTransferResult, this, &LiveJobs::sigTransferResult, Qt::DirectConnection);
    connect(&job, &TransferJob::sigCacheResult, this, &LiveJobs::sigCacheResult, Qt::DirectConnection);
    return Entry(*this, job);
}

LiveJobs::Entry LiveJobs::enlist(CatalogJob& job)
{
    connect(&job, &CatalogJob::sigFileCatalog, this, &LiveJobs::sigFileCatalog, Qt::DirectConnection);
    // The cast picks the TransferJob overload; without it this overload would call itself without
    // end.
    return enlist(static_cast<TransferJob&>(job));
}

LiveJobs::Entry LiveJobs::enlist(ShareSendJob& job)
{
    connect(&job, &ShareSendJob::sigQuiklyShareCommitResult, this, &LiveJobs::sigQuiklyShareCommitResult,
            Qt::DirectConnection);
    connect(&job, &ShareSendJob::sigN2nTicketReleased, this, &LiveJobs::sigN2nTicketReleased, Qt::DirectConnection);
    return enlist(static_cast<TransferJob&>(job));
}

LiveJobs::Entry LiveJobs::enlist(ShareReceiveJob& job)
{
    connect(&job, &ShareReceiveJob::sigQuiklyShareCommitRequest, this, &LiveJobs::sigQuiklyShareCommitRequest,
            Qt::DirectConnection);
    return enlist(static_cast<TransferJob&>(job));
}
