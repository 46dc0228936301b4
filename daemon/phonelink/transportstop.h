// TransportStop: the stop of a transport service or of one of its jobs, which wakes the timed waits at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class TransportStop
{
public:
    // The service runs again: waits last their full time.
    void clear();
    // Ends every wait now and every later one at once.
    void stop();
    bool stopped() const;
    // Waits for duration unless the service stops first; false when it stopped.
    bool pause(std::chrono::milliseconds duration);

private:
    mutable std::mutex m_mutex; // covers m_stopped
    std::condition_variable m_woken;
    bool m_stopped = false;
};
