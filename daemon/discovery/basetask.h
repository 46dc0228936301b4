// BaseTask: a named background task of the fast-transfer task framework, with its arguments.
#pragma once

#include <QObject>
#include <QVariantMap>

class BaseTask : public QObject
{
public:
    void setArgs(const QVariantMap& args) { m_args = args; }
    const QVariantMap& args() const { return m_args; }
    // The task's work; called once, off the daemon's main thread. Whoever runs it deletes it afterwards.
    virtual void run() = 0;

private:
    QVariantMap m_args;
};
