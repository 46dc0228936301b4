// RoWorkerThread: one of the threads that run the jobs of a RoTransService queue.
#pragma once

#include <QThread>

class RoTransService;

class RoWorkerThread : public QThread
{
    Q_OBJECT
public:
    // The service becomes the thread's parent.
    explicit RoWorkerThread(RoTransService* service);

protected:
    void run() override;

private:
    RoTransService* const m_transService;
};
