// ThreadPool: POSIX worker threads taking tasks first in, first out; idle until initialize.
#pragma once

#include "utils/transportstop.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QVariantMap>
#include <QWaitCondition>

#include <deque>
#include <vector>

#include <pthread.h>

class BaseTask;

class ThreadPool : public QObject
{
public:
    // The process-wide pool of 10 threads, never initialised by its maker.
    static ThreadPool* instance();
    explicit ThreadPool(int threadCount = 10);
    // Stops and joins the threads unless destroy did; drops the tasks still queued.
    ~ThreadPool() override;

    // Starts the workers: 0, or -1 when a thread could not be started (those started keep running).
    int initialize();
    // Takes the task; a worker runs and deletes it. Returns 0. The pool's stop ends the task's waits.
    int addTask(BaseTask* task);
    // Runs and deletes the task on a thread of its own, joined by destroy: 0, or -1 when it could not start.
    int runInThread(BaseTask* task);
    // Stops the workers, wakes the tasks' waits and joins every thread. Returns 0.
    int destroy();

    // The arguments of the queued tasks, front first.
    QList<QVariantMap> queuedTaskArgs() const;

private:
    static void* workerMain(void* pool);
    static void* ownThreadMain(void* task);
    void work();
    int startThread(void* (*main)(void*), void* argument, std::vector<pthread_t>& started);

    const int m_threadCount;
    mutable QMutex m_mutex; // covers m_stopping, m_tasks, m_workers and m_ownThreads
    QWaitCondition m_wake;
    bool m_stopping = false;
    // Wakes the running tasks' waits when the pool stops.
    TransportStop m_stop;
    std::deque<BaseTask*> m_tasks;
    std::vector<pthread_t> m_workers;
    std::vector<pthread_t> m_ownThreads;
};
