// ShareSending: fast transfer to another computer: the peer search, and the entry points of the offer, of the files
// of an accepted offer and of the cancel, which share send jobs run.
#include "sharesending.h"

#include "livejobs.h"
#include "reusedclient.h"
#include "sharesendjob.h"
#include "utils/daemonsettings.h"
#include "utils/peerdirectory.h"
#include "utils/transportstop.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QScopeGuard>

namespace {

// Runs peer searches one at a time and hands the offer, the files and the cancel of a share to a
// job built for that single call. A new search registers itself as the newest, interrupts the one
// before and waits under the mutex until that one has ended. The jobs have no object in common but
// the offers record, so a cancel finds there what an earlier offer began.
constexpr int kFirstSearchTries = 3;

} // namespace

ShareSending::ShareSending(JobLink& link, PeerDirectory& peers, LiveJobs& jobs, const TransportStop& stop)
    : m_jobLink(link), m_peers(peers), m_liveJobs(jobs), m_stop(stop)
{
}

void ShareSending::devSearchTask(const FileTask&)
{
    const std::shared_ptr<Search> search = startSearch();
    if (!search) {
        return;
    }
    qInfo() << "peer search starts";
    // Declared right after the search is won, so that every return below clears the running flag
    // and wakes a waiting search.
    const auto ended = qScopeGuard([this, &search] { endSearch(search); });
    m_peers.clearPeers();
    int count = 0;
    QString devices;
    for (int i = 0; i < kFirstSearchTries && count == 0; ++i) {
        if (!searchPass(*search, true, count, devices)) {
            return;
        }
    }
    emit sigDevList(devices);
    if (count == 0) {
        return;
    }
    QElapsedTimer running;
    running.start();
    // Runs at least one update pass, even when stopDevSearch came during the first tries. The
    // clock starts after the first list, so those tries don't count against the limit.
    do {
        if (!searchPass(*search, false, count, devices)) {
            return;
        }
        emit sigDevListUpdate(devices);
    } while (!search->ending && running.elapsed() < DaemonSettings::instance().peerSearchLimitMs());
}

bool ShareSending::searchPass(Search& search, bool refreshRemote, int& count, QString& devices)
{
    if (m_stop.stopped()) {
        return false;
    }
    int found = 0;
    const QString listed = m_peers.searchPeers(found, refreshRemote, search.interrupt);
    // An interrupted pass saw part of the answers at most: its list would empty the dialog's.
    if (search.interrupt.stopped() || m_stop.stopped()) {
        return false;
    }
    count = found;
    devices = listed;
    return true;
}

std::shared_ptr<ShareSending::Search> ShareSending::startSearch()
{
    auto search = std::make_shared<Search>();
    std::unique_lock<std::mutex> lock(m_searchMutex);
    if (m_newestSearch) {
        m_newestSearch->interrupt.stop();
    }
    m_newestSearch = search;
    // While A runs, B and then C may wait here. When A ends, B finds C as the newest and gives up,
    // and C runs.
    m_searchEnded.wait(lock, [this] { return !m_searchRunning; });
    if (m_newestSearch != search) {
        return nullptr;
    }
    m_searchRunning = true;
    return search;
}

void ShareSending::endSearch(const std::shared_ptr<Search>& search)
{
    qInfo() << "peer search ends";
    {
        std::lock_guard<std::mutex> lock(m_searchMutex);
        m_searchRunning = false;
        // A newer search may already be registered and waiting; clearing it would make it give up.
        if (m_newestSearch == search) {
            m_newestSearch.reset();
        }
    }
    m_searchEnded.notify_all();
}

void ShareSending::stopDevSearch()
{
    std::lock_guard<std::mutex> lock(m_searchMutex);
    if (m_newestSearch) {
        m_newestSearch->ending = true;
    }
}

void ShareSending::interruptDevSearch()
{
    std::lock_guard<std::mutex> lock(m_searchMutex);
    if (m_newestSearch) {
        m_newestSearch->interrupt.stop();
    }
}

bool ShareSending::zidedurEdedeCommitTask(const FileTask& task)
{
    ShareSendJob job(m_jobLink, task, m_peers, m_shareOffers);
    const LiveJobs::Entry live = m_liveJobs.enlist(job);
    // The outcome reaches the user through the job's signals, so the return value says nothing
    // about it.
    job.offer();
    return true;
}

bool ShareSending::zidedurEdedeTask(const FileTask& task)
{
    // The peer runs this daemon: the files follow one another on a kept connection.
    ReusedClient client(true);
    // The client is declared before the job that points to it, so it is destroyed after it.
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
