// RoMdnsService: runs the owner's responder loop with the three callbacks.
#include "romdnsservice.h"

#include "utils/processvalues.h"
#include "utils/systemreaders.h"

#include <QDebug>

RoMdnsService::RoMdnsService(MdnsResponderHost* owner) : QThread(owner->responderParent()), m_owner(owner) {}

int RoMdnsService::start(int priority)
{
    QMutexLocker lock(&m_mutex);
    if (!m_running) {
        m_running = true;
        qInfo().noquote() << "RoMdnsService::start" << priority;
        QThread::start(QThread::Priority(priority));
    }
    return 0;
}

int RoMdnsService::stop()
{
    QMutexLocker lock(&m_mutex);
    m_running = false;
    return 0;
}

bool RoMdnsService::mdnsIsStopped(void* context)
{
    auto* self = static_cast<RoMdnsService*>(context);
    QMutexLocker lock(&self->m_mutex);
    return !self->m_running;
}

std::string RoMdnsService::mdnsUserName(void*)
{
    return accountUserName().toStdString();
}

std::string RoMdnsService::mdnsLanMode(void*)
{
    const int mode = lanDiscovered();
    return mode == 0 ? "0" : mode == 1 ? "1" : "2";
}

void RoMdnsService::run()
{
    m_owner->startMdnsService(&RoMdnsService::mdnsIsStopped, &RoMdnsService::mdnsUserName, &RoMdnsService::mdnsLanMode);
}
