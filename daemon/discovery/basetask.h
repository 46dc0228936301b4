// BaseTask: a named background task of the fast-transfer task framework, with its arguments.
#pragma once

#include "utils/transportstop.h"

#include <QObject>
#include <QVariantMap>

class BaseTask : public QObject
{
public:
    void setArgs(const QVariantMap& args) { m_args = args; }
    const QVariantMap& args() const { return m_args; }
    // The stop of the pool that runs the task, set before the task runs; it outlives the task.
    void setStop(const TransportStop& stop) { m_stop = &stop; }
    // The task's work; called once, off the daemon's main thread. Whoever runs it deletes it afterwards.
    virtual void run() = 0;

protected:
    // Waits for duration unless the pool stops first; false when it stopped.
    bool pause(std::chrono::milliseconds duration) const { return m_stop->pause(duration); }

private:
    QVariantMap m_args;
    const TransportStop* m_stop = nullptr;
};
