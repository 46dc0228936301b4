// RoMdnsService: runs the owner's responder loop with the three callbacks.
#include "romdnsservice.h"

#include "utils/daemonsettings.h"
#include "utils/systemreaders.h"

#include <QDebug>

// Runs the owner's responder loop on a thread of its own and steers it through static callbacks,
// whose context must be this service. Stopping only clears a flag that the loop reads through
// mdnsIsStopped, so a later start first waits for the old loop to end. The two text callbacks
// answer from values held for a while.
RoMdnsService::RoMdnsService(MdnsResponderHost* owner) : QThread(owner->responderParent()), m_owner(owner) {}

int RoMdnsService::start(int priority)
{
    {
        QMutexLocker lock(&m_mutex);
        // Both tests are needed: after stop the thread may still run with the flag cleared, and a
        // loop that ended by itself leaves the flag set. The lock is released before the wait,
        // since the ending loop takes it in mdnsIsStopped.
        if (m_running && isRunning()) {
            return 0;
        }
    }
    // A loop told to stop may still be in its last pass; a new one starts once it has ended.
    wait();
    {
        QMutexLocker lock(&m_mutex);
        // Set before the thread starts, or the new loop could find itself stopped at its first
        // look.
        m_running = true;
    }
    qInfo().noquote() << "RoMdnsService::start" << priority;
    QThread::start(QThread::Priority(priority));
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

std::string RoMdnsService::held(HeldText& value, const std::function<std::string()>& read)
{
    if (!value.readAt.isValid() || value.readAt.hasExpired(DaemonSettings::instance().mdnsValueHoldMs())) {
        value.text = read();
        value.readAt.start();
    }
    return value.text;
}

std::string RoMdnsService::mdnsUserName(void* context)
{
    return held(static_cast<RoMdnsService*>(context)->m_userName, [] { return accountUserName().toStdString(); });
}

std::string RoMdnsService::mdnsLanMode(void* context)
{
    return held(static_cast<RoMdnsService*>(context)->m_lanMode, [] { return mdnsLanModeText(lanDiscovered()); });
}

void RoMdnsService::run()
{
    // A new run reads both texts afresh instead of serving those held from an earlier run.
    m_userName.readAt.invalidate();
    m_lanMode.readAt.invalidate();
    m_owner->startMdnsService(&RoMdnsService::mdnsIsStopped, &RoMdnsService::mdnsUserName, &RoMdnsService::mdnsLanMode);
}
