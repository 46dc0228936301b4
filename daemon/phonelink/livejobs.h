// LiveJobs: the transfer jobs a transport service runs, so that its stop reaches each of them.
#pragma once

#include "liveset.h"
#include "transferjob.h"

class LiveJobs : public LiveSet<TransferJob>
{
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
};
