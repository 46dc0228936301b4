// TaskQueue: the refusals of duplicates, the thumbnails' order, removal by context and the workers' loop.
#include "taskqueue.h"

#include "utils/crypto.h"
#include "utils/logtext.h"

#include <QDebug>
#include <QThread>

namespace {

// Quick-share jobs carry the id of their offer, which may be queued or running already.
bool sharesOfferId(int type)
{
    // Both types pass the duplicate check in queueTask, so several jobs of one id can be held at
    // once and m_taskIds has to count them.
    return type == ETT_ZidedurEdedeSend || type == ETT_ZidedurEdedeCancel;
}

} // namespace

// A thread that does nothing but serve the queue. It holds a reference to the queue, so the queue
// must outlive it, which the destructor sees to by joining.
class TaskQueue::Worker : public QThread
{
public:
    explicit Worker(TaskQueue& queue) : m_queue(queue) {}

protected:
    void run() override
    {
        m_queue.serveQueue();
        // Runs after the last job and still on the worker's own thread, since what it releases
        // belongs to the calling thread.
        releaseThreadCrypto();
    }

private:
    TaskQueue& m_queue;
};

TaskQueue::TaskQueue(Runner run, Runner fail, std::atomic_int& busyCount)
    : m_run(std::move(run)), m_fail(std::move(fail)), m_busyCount(busyCount)
{
    for (std::unique_ptr<Worker>& worker : m_workers) {
        worker = std::make_unique<Worker>(*this);
    }
}

TaskQueue::~TaskQueue()
{
    // The order matters: without endServing first, idle workers would sleep on in takeTask and the
    // join would not return.
    endServing();
    joinWorkers();
}

void TaskQueue::start()
{
    QMutexLocker lock(&m_mutex);
    // Set before the threads start and under the lock: a worker that found m_running false in
    // takeTask would end at once.
    m_running = true;
    for (const std::unique_ptr<Worker>& worker : m_workers) {
        worker->start(QThread::InheritPriority);
    }
}

bool TaskQueue::endServing()
{
    QMutexLocker lock(&m_mutex);
    // A second call changes nothing, as when the destructor follows an explicit endServing.
    if (!m_running) {
        return false;
    }
    m_thumbPaths.clear();
    m_running = false;
    m_tasks.clear();
    // This forgets the ids of running jobs too. When such a job ends, releaseId finds no entry and
    // does nothing.
    m_taskIds.clear();
    m_taskCond.wakeAll();
    return true;
}

void TaskQueue::joinWorkers()
{
    // m_mutex is not held here, because a worker needs it to release its job's id before it can
    // end.
    for (const std::unique_ptr<Worker>& worker : m_workers) {
        worker->wait();
    }
}

bool TaskQueue::isServing() const
{
    QMutexLocker lock(&m_mutex);
    return m_running;
}

bool TaskQueue::queueTask(const FileTask& task)
{
    QMutexLocker lock(&m_mutex);
    if (task.type == ETT_Interrupt) {
        // Only waiting jobs are dropped. A job that a worker has already taken runs on and keeps
        // its id.
        for (const FileTask& dropped : qAsConst(m_tasks)) {
            releaseId(dropped.taskId);
        }
        m_tasks.clear();
    }
    if (m_taskIds.contains(task.taskId) && !sharesOfferId(task.type)) {
        // Unlocked before logging, so that writing the message does not hold up the workers.
        lock.unlock();
        qInfo().noquote() << "current task is running or waiting,task id = " + QString::number(task.taskId);
        return false;
    }
    if (task.type == ETT_Thumbnail) {
        // The newest request runs first, and a path is fetched once until the list is emptied.
        const QString path = task.arg1.toString();
        if (m_thumbPaths.contains(path)) {
            return false;
        }
        m_thumbPaths.append(path);
        m_tasks.prepend(task);
    } else {
        m_tasks.append(task);
    }
    // Raised only once the job is accepted. With id 7 held once, a quick-share send of id 7 makes
    // the count 2, and the id is free again after both have ended.
    ++m_taskIds[task.taskId];
    m_taskCond.wakeOne();
    return true;
}

void TaskQueue::deleteThumbnailTasks(quint64 context)
{
    qInfo().noquote() << "start delete thumbnailtask from taskqueue by widgetID: " + QString::number(context);
    {
        QMutexLocker lock(&m_mutex);
        // Jobs already taken by a worker are no longer in this list and run on. The paths in
        // m_thumbPaths stay, so those thumbnails are refused until that list is emptied.
        for (auto job = m_tasks.begin(); job != m_tasks.end();) {
            if (job->context == context) {
                releaseId(job->taskId);
                job = m_tasks.erase(job);
            } else {
                ++job;
            }
        }
    }
    qInfo().noquote() << "complete delete thumbnailtask from taskqueue by widgetID: " + QString::number(context);
}

void TaskQueue::clearThumbList()
{
    qInfo() << "clear thumblist";
    QMutexLocker lock(&m_mutex);
    m_thumbPaths.clear();
}

QList<FileTask> TaskQueue::queuedTasks() const
{
    QMutexLocker lock(&m_mutex);
    return m_tasks;
}

QList<quint64> TaskQueue::heldIds() const
{
    QMutexLocker lock(&m_mutex);
    return m_taskIds.keys();
}

bool TaskQueue::workersFinished() const
{
    for (const std::unique_ptr<Worker>& worker : m_workers) {
        if (!worker->isFinished()) {
            return false;
        }
    }
    return true;
}

void TaskQueue::releaseId(quint64 taskId)
{
    // Looked up with find, since operator[] would insert an entry for an id that is not held.
    const auto entry = m_taskIds.find(taskId);
    if (entry != m_taskIds.end() && --entry.value() <= 0) {
        m_taskIds.erase(entry);
    }
}

void TaskQueue::serveQueue()
{
    FileTask task;
    while (takeTask(task)) {
        // The peer search runs for long and does not hold back the heartbeat.
        const bool counted = task.type != ETT_FastTrans;
        if (counted) {
            ++m_busyCount;
        }
        // runTask lets no exception out, so the busy count is lowered and the id released after a
        // failed job too.
        runTask(task);
        if (counted) {
            --m_busyCount;
        }
        // The id is released only after the job has ended, which is what makes queueTask refuse a
        // duplicate of a running job.
        QMutexLocker lock(&m_mutex);
        releaseId(task.taskId);
    }
}

void TaskQueue::runTask(const FileTask& task)
{
    // An exception that left the thread's run function would end the whole process.
    try {
        m_run(task);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // Out of memory, the report may fail too: the job then ends without one.
        try {
            qCWarning(daemonLog).noquote() << "task" << task.type << "failed:" << exceptionText(error);
            m_fail(task);
        } catch (...) {
        }
    }
}

bool TaskQueue::takeTask(FileTask& task)
{
    QMutexLocker lock(&m_mutex);
    // Checked again after each wake-up: another worker may have taken the job, or the wait may
    // have returned without a signal.
    while (m_running && m_tasks.isEmpty()) {
        m_taskCond.wait(&m_mutex);
    }
    if (!m_running) {
        return false;
    }
    task = m_tasks.takeFirst();
    return true;
}
