// TransportStop: one flag under a lock, and a condition variable that wakes the pauses.
#include "transportstop.h"

void TransportStop::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopped = false;
}

void TransportStop::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
    }
    m_woken.notify_all();
}

bool TransportStop::stopped() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stopped;
}

bool TransportStop::pause(std::chrono::milliseconds duration)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return !m_woken.wait_for(lock, duration, [this] { return m_stopped; });
}
