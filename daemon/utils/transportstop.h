// TransportStop: the stop of a transport service, of one of its jobs or of a task pool, which wakes the timed waits
// at once: pauses wait on it, and waits on sockets ask it between short polls.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class TransportStop
{
public:
    // The service runs again: waits last their full time.
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = false;
    }
    // Ends every wait now and every later one at once.
    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopped = true;
        }
        m_woken.notify_all();
    }
    bool stopped() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stopped;
    }
    // Waits for duration unless the service stops first; false when it stopped.
    bool pause(std::chrono::microseconds duration) const
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return !m_woken.wait_for(lock, duration, [this] { return m_stopped; });
    }

private:
    mutable std::mutex m_mutex; // covers m_stopped
    mutable std::condition_variable m_woken;
    bool m_stopped = false;
};
