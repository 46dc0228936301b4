// ShareSending: fast transfer to another computer: the peer search, and the entry points of the offer, of the files
// of an accepted offer and of the cancel, which share send jobs run.
#pragma once

#include "shareoffers.h"
#include "utils/daemonrecords.h"

#include <QObject>
#include <QString>

#include <atomic>

class JobLink;
class LiveJobs;
class PeerDirectory;
class TransportStop;

class ShareSending : public QObject
{
    Q_OBJECT
public:
    // jobs: where the share send jobs are enlisted; stop: the transport's, which ends a peer search.
    ShareSending(JobLink& link, PeerDirectory& peers, LiveJobs& jobs, const TransportStop& stop);

    // Type 25: searches the peers and reports their lists until stopDevSearch, the stop or the search's time limit.
    void devSearchTask(const FileTask& task);
    // The running peer search ends after its current pass.
    void stopDevSearch() { m_searching = false; }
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

    // A peer search runs; it ends when this is cleared.
    std::atomic_bool m_searching{false};
    ShareOffers m_shareOffers;
};
