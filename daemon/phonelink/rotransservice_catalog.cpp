// RoTransService: browsing the phone: a folder listing page by page, and thumbnails of phone files.
#include "rotransservice.h"

#include "catalogjob.h"
#include "thumbnailjob.h"

namespace {

// Runs listing and thumbnail jobs, each enlisted among the live jobs while it runs, and maps their
// end to the bool the reconnect loop judges. A first run without reply enters that loop, which
// calls back through doTask with retry true. Each attempt builds a new job, so listing progress is
// kept in m_catalogPaging.
constexpr char kQuitThumbnail[] = "The computer disconnect actively and quit";

} // namespace

bool RoTransService::listCatalogTask(const FileTask& task, bool retry)
{
    if (task.arg1.toString() == QLatin1String("/")) {
        emit sigCancelThumbnailTasks(task.context);
        return true;
    }
    CatalogJob job(m_jobLink, task, m_catalogPaging);
    const LiveJobs::Entry live = m_liveJobs.enlist(job);
    // A retry goes on from the page that failed.
    if (!retry) {
        job.start();
    }
    switch (job.run(m_reconnect.reconnectedNotice(task.type, retry))) {
    case CatalogJob::End::Listed:
        return true;
    case CatalogJob::End::Dropped:
        // Only a retry has a loop to stop; a mark from a first run would linger on the thread.
        if (retry) {
            m_reconnect.markRetryStopped();
        }
        return false;
    case CatalogJob::End::NoReply:
        break;
    }
    if (!retry) {
        // Returns after the last attempt, so the paging stays available to the retries until then.
        m_reconnect.reconnectTask(task);
        job.forgetUnlessPast(job.failedPage());
    }
    return false;
}

bool RoTransService::thumbnailTask(const FileTask& task, bool retry)
{
    ThumbnailJob job(m_jobLink, task);
    const LiveJobs::Entry live = m_liveJobs.enlist(job);
    switch (job.run(m_reconnect.reconnectedNotice(task.type, retry))) {
    case ThumbnailJob::End::Answered:
        return true;
    case ThumbnailJob::End::Unwritable:
        return false;
    case ThumbnailJob::End::NoReply:
        break;
    }
    m_reconnect.applyNoReply(task, retry, kQuitThumbnail);
    return false;
}
