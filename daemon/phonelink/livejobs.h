// LiveJobs: the transfer jobs a transport service runs, so that its stop reaches each of them, and the relay of their
// results.
#pragma once

#include "liveset.h"
#include "transferjob.h"

#include <QStringList>

class CatalogJob;
class ShareReceiveJob;
class ShareSendJob;

class LiveJobs : public QObject, public LiveSet<TransferJob>
{
    Q_OBJECT
public:
    // Holds a job in the set for its own life.
    class Entry
    {
    public:
        Entry(LiveJobs& jobs, TransferJob& job) : m_jobs(jobs), m_job(job) { jobs.add(&job); }
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
        ~Entry() { m_jobs.remove(&m_job); }

    private:
        LiveJobs& m_jobs;
        TransferJob& m_job;
    };

    // Relays the job's signals as the set's own, on the job's thread, and lets the stop reach it, for the entry's
    // life.
    Entry enlist(TransferJob& job);
    Entry enlist(CatalogJob& job);
    Entry enlist(ShareSendJob& job);
    Entry enlist(ShareReceiveJob& job);

signals:
    void sigTransferResult(const TransferResult& result, qulonglong context);
    void sigCacheResult(const CacheResult& result);
    void sigFileCatalog(const QStringList& fileList, qulonglong context);
    void sigQuiklyShareCommitResult(bool res, qulonglong taskid, const QStringList& fileList, qulonglong context,
                                    const QString& addr);
    void sigN2nTicketReleased();
    void sigQuiklyShareCommitRequest(qulonglong taskid, const QString& senderName, const QString& sendCount,
                                     bool autoSave, int filesType, const QString& base64Top,
                                     const QString& base64Bottom);
};
