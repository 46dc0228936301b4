// RecordStoreThread: a thread of its own that runs work on the record file in the order it was posted, so that no GUI
// thread waits on the file.
#pragma once

#include <QList>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <functional>

class RecordStoreThread : public QThread
{
public:
    explicit RecordStoreThread(const QString& name, QObject* parent = nullptr);
    // Stops at once (stop(0)).
    ~RecordStoreThread() override;

    // Runs job on the thread after the jobs posted before it; starts the thread when it is not running. A job hands
    // its result to the GUI thread by a queued call. Nothing runs once the thread was stopped.
    void post(std::function<void()> job);
    // Lets the thread run the jobs posted so far for up to graceMs, then asks it to stop: a job that waits on the file
    // is cut short and the jobs left do not run. Returns once the thread ended.
    void stop(int graceMs);

protected:
    void run() override;

private:
    bool takeJob(std::function<void()>& job);

    QMutex m_mutex; // covers m_jobs and m_stopping
    QWaitCondition m_posted;
    QList<std::function<void()>> m_jobs;
    bool m_stopping = false;
};
