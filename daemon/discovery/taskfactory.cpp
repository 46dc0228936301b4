// TaskFactory: the two task names and where their tasks run.
#include "taskfactory.h"

#include "fasttranstasks.h"
#include "threadpool.h"

// Maps a task name to a new task object and hands it to the pool, which from then on owns it.
TaskFactory* TaskFactory::instance()
{
    static TaskFactory factory(ThreadPool::instance());
    return &factory;
}

TaskFactory::TaskFactory(ThreadPool* pool, QObject* parent) : QObject(parent), m_pool(pool) {}

void TaskFactory::createTask(const QString& type, const QVariantMap& args)
{
    if (type == QLatin1String("fastTransCommit")) {
        auto* task = new FastTransCommitTask;
        // The arguments are set before the hand-over: a thread may run and delete the task at
        // once, so it must not be touched afterwards.
        task->setArgs(args);
        m_pool->addTask(task);
    } else if (type == QLatin1String("fastTrans")) {
        auto* task = new FastTransTask;
        task->setArgs(args);
        m_pool->runInThread(task);
    }
}
