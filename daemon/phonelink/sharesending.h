// ShareSending: fast transfer to another computer: the peer search, and the entry points of the offer, of the files
// of an accepted offer and of the cancel, which share send jobs run.
#pragma once

#include "shareoffers.h"
#include "utils/daemonrecords.h"

#include <QObject>
#include <QString>

#include "utils/transportstop.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class JobLink;
class LiveJobs;
class PeerDirectory;

class ShareSending : public QObject
{
    Q_OBJECT
public:
    // jobs: where the share send jobs are enlisted; stop: the transport's, which ends a peer search.
    ShareSending(JobLink& link, PeerDirectory& peers, LiveJobs& jobs, const TransportStop& stop);

    // Type 25: searches the peers and reports their lists until stopDevSearch, a newer search, the stop or the
    // search's time limit. A newer search first interrupts this one and waits for its end: one search runs at a
    // time, and only the newest reports.
    void devSearchTask(const FileTask& task);
    // The running peer search ends after its current pass.
    void stopDevSearch();
    // The running peer search ends now, its present pass too, and reports no more; for the transport's stop.
    void interruptDevSearch();
    // Type 26.
    bool zidedurEdedeCommitTask(const FileTask& task);
    // Type 27.
    bool zidedurEdedeTask(const FileTask& task);
    // Tells the peer of an offer that began that it is cancelled; the type-28 cancel runs it before the flag is set.
    bool zidedurEdedeRecvCancelTask(const FileTask& task);

signals:
    void sigDevList(const QString& devs);
    void sigDevListUpdate(const QString& devs);

private:
    JobLink& m_jobLink;
    PeerDirectory& m_peers;
    LiveJobs& m_liveJobs;
    const TransportStop& m_stop;

    // What ends one peer search.
    struct Search
    {
        // Ends it now, its present pass too: a newer search or the transport's stop.
        TransportStop interrupt;
        // Ends it after its present pass.
        std::atomic_bool ending{false};
    };

    // Interrupts the running search and waits for its end; the new search, nullptr when a newer one came meanwhile.
    std::shared_ptr<Search> startSearch();
    void endSearch(const std::shared_ptr<Search>& search);
    // One pass of search into count and devices; false, with neither changed, when it was interrupted.
    bool searchPass(Search& search, bool refreshRemote, int& count, QString& devices);

    std::mutex m_searchMutex; // covers m_newestSearch and m_searchRunning
    std::condition_variable m_searchEnded;
    std::shared_ptr<Search> m_newestSearch;
    bool m_searchRunning = false;
    ShareOffers m_shareOffers;
};
