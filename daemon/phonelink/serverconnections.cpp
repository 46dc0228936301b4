// ServerConnections: a queue of taken connections, counted by address, served by a fixed set of threads.
#include "serverconnections.h"

#include <sys/socket.h>
#include <unistd.h>

ServerConnections::ServerConnections(int perAddress, int threads) : m_perAddress(perAddress), m_threadCount(threads) {}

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
    for (int i = 0; i < m_threadCount; ++i) {
        m_threads.emplace_back([this] { work(); });
    }
}

bool ServerConnections::take(int fd, const std::string& address, std::function<void()> serve)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_ending) {
            return false;
        }
        int& held = m_perSource[address];
        if (held >= m_perAddress) {
            return false;
        }
        ++held;
        m_fds.insert(fd);
        m_queue.push_back({fd, address, std::move(serve)});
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

void ServerConnections::work()
{
    for (;;) {
        Connection connection;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_queued.wait(lock, [this] { return !m_queue.empty() || m_closing; });
            if (m_queue.empty()) {
                return;
            }
            connection = std::move(m_queue.front());
            m_queue.pop_front();
        }
        connection.serve();
        release(connection);
    }
}

void ServerConnections::release(const Connection& connection)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_fds.erase(connection.fd);
        if (--m_perSource[connection.address] == 0) {
            m_perSource.erase(connection.address);
        }
    }
    // Closed only once no endAll can reach the number, which the next accept may reuse.
    ::close(connection.fd);
}
