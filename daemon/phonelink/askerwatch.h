// AskerWatch: whether the peer of a request still waits for its answer, looked at while the request waits or works.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace httplib {
struct Request;
}

// A request that waits for the user or works long for its asker looks at its connection now and then: once the peer
// closed it or reset it, nothing done for it reaches anybody.
class AskerWatch
{
public:
    using Clock = std::chrono::steady_clock;

    // Watches nobody: the asker never leaves.
    AskerWatch() = default;
    // The asker of request, on its connection.
    explicit AskerWatch(const httplib::Request& request);
    // The peer of a connected socket.
    explicit AskerWatch(int socket) : m_fd(socket) {}

    // Whether the peer closed its side or reset the connection.
    bool gone() const;
    // Waits on changed, which lock holds, until done() holds, the time runs out or the asker left; whether done()
    // holds. The asker is looked at without the lock.
    template <typename Done>
    bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                 std::chrono::milliseconds timeout, Done done) const
    {
        const Clock::time_point end = Clock::now() + timeout;
        while (!done()) {
            const Clock::time_point now = Clock::now();
            if (now >= end) {
                return false;
            }
            if (m_fd >= 0) {
                changed.wait_for(lock, std::min<Clock::duration>(end - now, kLookInterval));
                lock.unlock();
                const bool left = gone();
                lock.lock();
                if (left) {
                    return done();
                }
            } else {
                changed.wait_until(lock, end);
            }
        }
        return true;
    }

private:
    // How often a wait looks whether its asker left.
    static constexpr std::chrono::milliseconds kLookInterval{100};

    int m_fd = -1;
};
