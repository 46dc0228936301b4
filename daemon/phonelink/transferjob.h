// TransferJob: one transfer that a transport's worker runs: its task, its client, the test of whether it is to
// stop, and the results it reports.
#pragma once

#include "reusedclient.h"
#include "transferresult.h"
#include "utils/daemonrecords.h"
#include "utils/transportstop.h"

#include <QObject>

#include <chrono>

class JobLink;

class TransferJob : public QObject
{
    Q_OBJECT
public:
    // Why a job is to end before its last byte, in the order the stop test asks.
    enum class Stop
    {
        None,
        Stopped,     // the transport stops
        Interrupted, // the session was interrupted
        Cancelled,   // a pause or cancel marked the job's id
        Unmatched,   // no phone is matched any more
    };

    // client: the client of a run that the job's requests share (the files of a folder upload), else the job's own.
    TransferJob(JobLink& link, const FileTask& task, ReusedClient* client = nullptr);
    TransferJob(const TransferJob&) = delete;
    TransferJob& operator=(const TransferJob&) = delete;

    const FileTask& task() const { return m_task; }
    // The stop test, asked before every block.
    Stop stopReason() const;
    // The stop test without the transport's stop: what ended an unanswered job, a caller's cancel or the session.
    Stop sessionStop() const;
    // The same test for a run of several jobs, between its jobs: the interrupted session (when whenInterrupted),
    // markId's cancel mark, then the phone's match (when whenUnmatched).
    static Stop sessionStop(JobLink& link, quint64 markId, bool whenInterrupted, bool whenUnmatched);
    // The part of the test that work outside a job asks alone: the phone's session was interrupted.
    static bool sessionInterrupted(const JobLink& link);
    // The transport stops: the job ends at its next block, and its timed waits end at once.
    virtual void stop() { m_stop.stop(); }
    // Removes the cancel mark of the job; whether it was set.
    bool takeCancel();
    // The same for the mark markId of a run of several jobs.
    static bool takeCancel(JobLink& link, quint64 markId);
    // Whether a run of several jobs is to end: its mark markId was set (it is taken) or the session was interrupted.
    static bool isBatchAborted(JobLink& link, quint64 markId);

signals:
    void sigTransferResult(const TransferResult& result, qulonglong context);
    void sigCacheResult(const CacheResult& result);

protected:
    JobLink& link() const { return m_link; }
    // The client of the job's next request to the phone, kept for the later requests of the job.
    PhoneClient& phoneClient(const ClientTimeouts& timeouts);
    // The same for a request to the peer computer at url.
    PhoneClient& peerClient(const QString& url, const ClientTimeouts& timeouts);
    // Waits for duration unless the job is stopped first; false when it was.
    bool pause(std::chrono::milliseconds duration) { return m_stop.pause(duration); }
    // The job's stop, which the services the job calls wait on.
    const TransportStop& jobStop() const { return m_stop; }
    // The id whose cancel mark stops the job: the task's own, or that of the batch or folder it belongs to; and
    // whether a phone that is no longer matched stops it.
    void stopWith(quint64 markId, bool whenUnmatched);
    // Reports code with the percent done for the task's id.
    void emitProgress(const char* code, int progress = 0, quint64 context = 0);
    // A job with a peer computer: the phone's session, interrupted or unmatched, does not stop it.
    void ignorePhoneSession();

private:
    JobLink& m_link;
    const FileTask m_task;
    quint64 m_markId;
    bool m_stopsUnmatched = true;
    bool m_stopsInterrupted = true;
    TransportStop m_stop;
    ReusedClient m_ownClient;
    ReusedClient& m_client;
};
