// TaskQueue: the transport's job queue, its order and de-duplication, and the workers that serve it.
#pragma once

#include "utils/daemonrecords.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QStringList>
#include <QWaitCondition>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class TaskQueue
{
public:
    using Runner = std::function<void(const FileTask&)>;
    static constexpr int kWorkerCount = 10;

    // The workers run each job with run; when run raises, fail reports the job's failure and the worker goes on.
    // busyCount counts the jobs running other than the peer search.
    TaskQueue(Runner run, Runner fail, std::atomic_int& busyCount);
    // Ends serving and joins the workers.
    ~TaskQueue();
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    // Starts the workers; the jobs queued meanwhile wait for them.
    void start();
    // Drops the queued jobs, their ids and the thumbnail paths and wakes the idle workers, which end; whether the
    // workers ran.
    bool endServing();
    // Waits for the workers to end their jobs.
    void joinWorkers();
    // Whether the workers serve: from start to endServing.
    bool isServing() const;

    // Queues the job; false when a job of its id is queued or running (quick-share jobs share their offer's id) or
    // its thumbnail was asked for already. An interrupt drops every queued job first; a thumbnail goes first.
    bool queueTask(const FileTask& task);
    // Drops the queued jobs of a context and frees their ids.
    void deleteThumbnailTasks(quint64 context);
    // Forgets the thumbnail paths asked for so far.
    void clearThumbList();

    // The jobs waiting for a worker, the next one first.
    QList<FileTask> queuedTasks() const;
    // The ids of the jobs queued or running.
    QList<quint64> heldIds() const;
    // Whether every worker has ended.
    bool workersFinished() const;

private:
    class Worker;

    void serveQueue();
    // Runs one job; one that raises (out of memory, a library error) ends with its failure.
    void runTask(const FileTask& task);
    bool takeTask(FileTask& task);
    // Under m_mutex: one job of the id has left the queue or ended.
    void releaseId(quint64 taskId);

    const Runner m_run;
    const Runner m_fail;

    mutable QMutex m_mutex; // covers m_running, m_tasks, m_taskIds and m_thumbPaths
    QWaitCondition m_taskCond;
    bool m_running = false;
    QList<FileTask> m_tasks;
    // Ids of the jobs queued or running, with their number of jobs.
    QHash<quint64, int> m_taskIds;
    // Phone paths of the thumbnail jobs accepted since the list was last emptied.
    QStringList m_thumbPaths;

    std::array<std::unique_ptr<Worker>, kWorkerCount> m_workers;
    std::atomic_int& m_busyCount;
};
