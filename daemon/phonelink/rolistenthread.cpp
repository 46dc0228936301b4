// RoListenThread: binds, runs and stops the accept loop of its service.
#include "rolistenthread.h"

#include "rotransservice.h"
#include "utils/crypto.h"
#include "utils/logtext.h"

#include <QDebug>

// Binds the server in the caller's thread, so that start() can return a failure, and runs the
// accept loop in run() until stop() tells the service to end it.
RoListenThread::RoListenThread(RoTransService* service) : QThread(service), m_transService(service) {}

bool RoListenThread::start(Priority priority)
{
    Q_ASSERT(m_transService);
    const bool bound = m_transService->bindServer();
    if (bound) {
        qInfo() << "start http server!";
        QThread::start(priority);
    } else {
        qCWarning(daemonLog) << "start http error";
    }
    return bound;
}

void RoListenThread::stop()
{
    Q_ASSERT(m_transService);
    m_transService->stopServer();
}

void RoListenThread::run()
{
    Q_ASSERT(m_transService);
    m_transService->listen();
    // Called on this thread itself, and only once listen() has returned.
    releaseThreadCrypto();
}
