// ShareSending: fast transfer to another computer: the peer search, and the entry points of the offer, of the files
// of an accepted offer and of the cancel, which share send jobs run.
#include "sharesending.h"

#include "livejobs.h"
#include "reusedclient.h"
#include "sharesendjob.h"
#include "utils/daemonsettings.h"
#include "utils/peerdirectory.h"
#include "utils/transportstop.h"

#include <QElapsedTimer>

namespace {

constexpr int kFirstSearchTries = 3;

} // namespace

ShareSending::ShareSending(JobLink& link, PeerDirectory& peers, LiveJobs& jobs, const TransportStop& stop)
    : m_jobLink(link), m_peers(peers), m_liveJobs(jobs), m_stop(stop)
{
}

void ShareSending::devSearchTask(const FileTask&)
{
    m_searching = true;
    m_peers.clearPeers();
    int count = 0;
    QString devices;
    for (int i = 0; i < kFirstSearchTries && count == 0; ++i) {
        devices = m_peers.searchPeers(count, true, m_stop);
        if (m_stop.stopped()) {
            break;
        }
    }
    emit sigDevList(devices);
    if (count == 0) {
        return;
    }
    QElapsedTimer running;
    running.start();
    do {
        emit sigDevListUpdate(m_peers.searchPeers(count, false, m_stop));
    } while (m_searching && !m_stop.stopped() && running.elapsed() < DaemonSettings::instance().peerSearchLimitMs());
    m_searching = false;
}

bool ShareSending::zidedurEdedeCommitTask(const FileTask& task)
{
    ShareSendJob job(m_jobLink, task, m_peers, m_shareOffers);
    const LiveJobs::Entry live = m_liveJobs.enlist(job);
    job.offer();
    return true;
}

bool ShareSending::zidedurEdedeTask(const FileTask& task)
{
    // The peer runs this daemon: the files follow one another on a kept connection.
    ReusedClient client(true);
    ShareSendJob job(m_jobLink, task, m_peers, m_shareOffers, &client);
    const LiveJobs::Entry live = m_liveJobs.enlist(job);
    return job.send();
}

bool ShareSending::zidedurEdedeRecvCancelTask(const FileTask& task)
{
    ShareSendJob job(m_jobLink, task, m_peers, m_shareOffers);
    const LiveJobs::Entry live = m_liveJobs.enlist(job);
    return job.cancel();
}
