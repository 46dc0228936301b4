// RoWorkerThread: serves its service's queue until the service stops.
#include "roworkerthread.h"

#include "rotransservice.h"

RoWorkerThread::RoWorkerThread(RoTransService* service) : QThread(service), m_transService(service) {}

void RoWorkerThread::run()
{
    Q_ASSERT(m_transService);
    m_transService->serveQueue();
}
