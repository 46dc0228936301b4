// RecordStoreThread: the job queue, the loop that drains it and the bounded stop.
#include "recordstorethread.h"

RecordStoreThread::RecordStoreThread(const QString& name, QObject* parent) : QThread(parent)
{
    setObjectName(name);
}

RecordStoreThread::~RecordStoreThread()
{
    stop(0);
}

void RecordStoreThread::post(std::function<void()> job)
{
    QMutexLocker lock(&m_mutex);
    if (m_stopping) {
        return;
    }
    m_jobs.append(std::move(job));
    m_posted.wakeOne();
    if (!isRunning()) {
        start();
    }
}

void RecordStoreThread::stop(int graceMs)
{
    {
        QMutexLocker lock(&m_mutex);
        m_stopping = true;
        m_posted.wakeAll();
    }
    if (!wait(graceMs)) {
        requestInterruption();
        wait();
    }
}

void RecordStoreThread::run()
{
    std::function<void()> job;
    while (takeJob(job)) {
        job();
    }
}

// False once the thread is asked to stop, or is stopping and nothing is left.
bool RecordStoreThread::takeJob(std::function<void()>& job)
{
    QMutexLocker lock(&m_mutex);
    while (m_jobs.isEmpty() && !m_stopping) {
        m_posted.wait(&m_mutex);
    }
    if (m_jobs.isEmpty() || isInterruptionRequested()) {
        return false;
    }
    job = m_jobs.takeFirst();
    return true;
}
