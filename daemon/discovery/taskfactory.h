// TaskFactory: turns a task name and its arguments into a task on a pool thread or on a thread of its own.
#pragma once

#include <QObject>
#include <QVariantMap>

class ThreadPool;

class TaskFactory : public QObject
{
public:
    // The process-wide factory, feeding the process-wide pool.
    static TaskFactory* instance();
    explicit TaskFactory(ThreadPool* pool, QObject* parent = nullptr);

    // "fastTransCommit" queues a commit task on the pool, "fastTrans" runs a transfer task on its own thread; any
    // other name (letter case counts) does nothing.
    void createTask(const QString& type, const QVariantMap& args);

private:
    ThreadPool* m_pool;
};
