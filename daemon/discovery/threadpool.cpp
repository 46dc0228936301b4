// ThreadPool: progress goes to standard output, failures and thread ids to the log.
#include "threadpool.h"

#include "basetask.h"
#include "utils/logtext.h"

#include <QDebug>
#include <QMutexLocker>

#include <cstdio>
#include <cstring>

namespace {

// Runs tasks either on a fixed set of workers fed by one queue or each on a thread of its own.
// Both kinds get the pool's stop object and are deleted after they ran. One mutex guards the
// queue, the thread handles and the stopping flag; destroy sets the flag, wakes whatever waits and
// joins the threads, and tasks still queued stay until the destructor deletes them.
unsigned long threadId()
{
    return static_cast<unsigned long>(pthread_self());
}

} // namespace

ThreadPool* ThreadPool::instance()
{
    static ThreadPool pool;
    return &pool;
}

ThreadPool::ThreadPool(int threadCount) : m_threadCount(threadCount) {}

ThreadPool::~ThreadPool()
{
    bool stopped = false;
    {
        // The lock ends with this block because destroy takes the same non-recursive mutex.
        QMutexLocker lock(&m_mutex);
        stopped = m_stopping;
    }
    if (!stopped) {
        destroy();
    }
    QMutexLocker lock(&m_mutex);
    qDeleteAll(m_tasks);
    m_tasks.clear();
}

int ThreadPool::startThread(void* (*main)(void*), void* argument, std::vector<pthread_t>& started)
{
    pthread_t thread;
    const int error = pthread_create(&thread, nullptr, main, argument);
    if (error != 0) {
        qCWarning(daemonLog).noquote() << "pthread_create() failed: " + QString::number(error);
        return -1;
    }
    QMutexLocker lock(&m_mutex);
    started.push_back(thread);
    return 0;
}

int ThreadPool::initialize()
{
    {
        QMutexLocker lock(&m_mutex);
        m_stopping = false;
    }
    // Clears the stop left by an earlier destroy; otherwise the waits of new tasks would end at
    // once.
    m_stop.clear();
    for (int i = 0; i < m_threadCount; ++i) {
        if (startThread(&ThreadPool::workerMain, this, m_workers) != 0) {
            return -1;
        }
    }
    qInfo().noquote() << QString::number(m_threadCount) + " threads created by the thread pool";
    return 0;
}

int ThreadPool::addTask(BaseTask* task)
{
    // Comes before queueing, since a worker may take the task as soon as the lock is free.
    task->setStop(m_stop);
    QMutexLocker lock(&m_mutex);
    m_tasks.push_back(task);
    m_wake.wakeOne();
    return 0;
}

int ThreadPool::runInThread(BaseTask* task)
{
    task->setStop(m_stop);
    if (startThread(&ThreadPool::ownThreadMain, task, m_ownThreads) != 0) {
        // The task is deleted on failure too, so the caller gives it up whatever is returned.
        delete task;
        return -1;
    }
    return 0;
}

int ThreadPool::destroy()
{
    std::vector<pthread_t> threads;
    {
        QMutexLocker lock(&m_mutex);
        m_stopping = true;
        // Taking the handles out under the lock means that a second destroy finds none and joins
        // no thread twice.
        threads.swap(m_workers);
        threads.insert(threads.end(), m_ownThreads.begin(), m_ownThreads.end());
        m_ownThreads.clear();
        std::printf("Broadcasting STOP signal to all threads...\n");
        m_wake.wakeAll();
    }
    // Follows m_stopping, so a worker whose task ends early sees the flag and takes no further
    // task.
    m_stop.stop();
    for (pthread_t thread : threads) {
        // Joined without the lock, because an ending worker needs the mutex to read m_stopping.
        const int result = pthread_join(thread, nullptr);
        std::printf("pthread_join() returned %d: %s\n", result, std::strerror(result));
        QMutexLocker lock(&m_mutex);
        m_wake.wakeAll();
    }
    std::printf("%d threads exited from the thread pool\n", m_threadCount);
    std::fflush(stdout);
    return 0;
}

QList<QVariantMap> ThreadPool::queuedTaskArgs() const
{
    QList<QVariantMap> args;
    QMutexLocker lock(&m_mutex);
    for (const BaseTask* task : m_tasks) {
        args.append(task->args());
    }
    return args;
}

void* ThreadPool::workerMain(void* pool)
{
    static_cast<ThreadPool*>(pool)->work();
    return nullptr;
}

void* ThreadPool::ownThreadMain(void* task)
{
    qInfo() << "thread" << threadId();
    auto* own = static_cast<BaseTask*>(task);
    own->run();
    delete own;
    return nullptr;
}

void ThreadPool::work()
{
    std::printf("Starting thread %lu\n", threadId());
    for (;;) {
        std::printf("Locking: %lu\n", threadId());
        BaseTask* task = nullptr;
        {
            QMutexLocker lock(&m_mutex);
            // The loop tests again after each wake: a wake can be spurious, or another worker may
            // have taken the task already.
            while (!m_stopping && m_tasks.empty()) {
                m_wake.wait(&m_mutex);
            }
            if (m_stopping) {
                return;
            }
            task = m_tasks.front();
            m_tasks.pop_front();
        }
        // Runs outside the lock, so other workers can take tasks and callers can queue more
        // meanwhile.
        task->run();
        delete task;
    }
}
