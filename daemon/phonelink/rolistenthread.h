// RoListenThread: the thread that runs the accept loop of a RoTransService's HTTPS server.
#pragma once

#include <QThread>

class RoTransService;

class RoListenThread : public QThread
{
    Q_OBJECT
public:
    // The service becomes the thread's parent.
    explicit RoListenThread(RoTransService* service);

    // Binds the service's server to its port and, when that worked, starts the thread; returns the bind result.
    bool start(Priority priority);
    // Ends the accept loop; the thread then finishes.
    void stop();

protected:
    void run() override;

private:
    RoTransService* const m_transService;
};
