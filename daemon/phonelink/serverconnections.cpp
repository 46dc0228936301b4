// ServerConnections: two queues of taken connections, counted by address, served by a fixed set of threads of which
// unverified connections get a part.
#include "serverconnections.h"

#include <sys/socket.h>
#include <unistd.h>

ServerConnections::ServerConnections(const Limits& limits) : m_limits(limits) {}

ServerConnections::~ServerConnections()
{
    close();
}

void ServerConnections::open()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = false;
        m_ending = false;
    }
    for (int i = 0; i < m_limits.threads; ++i) {
        m_threads.emplace_back([this] { work(); });
    }
}

bool ServerConnections::take(int fd, const std::string& address, bool fromPhone, Serve serve)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_ending) {
            return false;
        }
        std::deque<Connection>& queue = fromPhone ? m_phoneQueue : m_otherQueue;
        if (int(queue.size()) >= m_limits.waiting) {
            return false;
        }
        if (!fromPhone) {
            int& held = m_perSource[address];
            if (held >= m_limits.perAddress) {
                return false;
            }
            ++held;
        }
        m_fds.insert(fd);
        queue.push_back({fd, address, fromPhone, std::move(serve)});
    }
    m_queued.notify_one();
    return true;
}

void ServerConnections::close()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = true;
    }
    m_queued.notify_all();
    for (std::thread& thread : m_threads) {
        thread.join();
    }
    m_threads.clear();
}

void ServerConnections::endAll()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ending = true;
    for (const int fd : m_fds) {
        ::shutdown(fd, SHUT_RDWR);
    }
}

bool ServerConnections::next(Connection& connection, bool& unverified)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_queued.wait(lock, [this] {
        return m_closing || !m_phoneQueue.empty() ||
               (!m_otherQueue.empty() && m_unverifiedServed < m_limits.unverifiedThreads);
    });
    std::deque<Connection>& queue = m_phoneQueue.empty() ? m_otherQueue : m_phoneQueue;
    if (queue.empty()) {
        return false;
    }
    connection = std::move(queue.front());
    queue.pop_front();
    unverified = !connection.fromPhone;
    if (unverified) {
        ++m_unverifiedServed;
    }
    return true;
}

void ServerConnections::work()
{
    Connection connection;
    bool unverified = false;
    while (next(connection, unverified)) {
        const Vouch vouch = [this, &unverified] {
            if (!unverified) {
                return;
            }
            unverified = false;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                --m_unverifiedServed;
            }
            m_queued.notify_one();
        };
        connection.serve(vouch);
        vouch();
        release(connection);
    }
}

void ServerConnections::release(const Connection& connection)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_fds.erase(connection.fd);
        if (!connection.fromPhone && --m_perSource[connection.address] == 0) {
            m_perSource.erase(connection.address);
        }
    }
    // Closed only once no endAll can reach the number, which the next accept may reuse.
    ::close(connection.fd);
}
