// ServerConnections: the connections an HTTPS server took, by source address, and the threads that serve them.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class ServerConnections
{
public:
    // perAddress: the most connections one source address may hold; threads: how many are served at once.
    ServerConnections(int perAddress, int threads);
    ~ServerConnections();
    ServerConnections(const ServerConnections&) = delete;
    ServerConnections& operator=(const ServerConnections&) = delete;

    // Starts the threads of one accept loop.
    void open();
    // Takes the connection fd of address, to run serve on a thread and close fd after it; false, with nothing
    // taken, when the address holds the most connections already or the connections are being ended.
    bool take(int fd, const std::string& address, std::function<void()> serve);
    // Waits until every connection taken has been served, then ends the threads.
    void close();
    // Shuts the sockets of every connection taken down, their reads and writes fail at once, and takes no more
    // until the next open.
    void endAll();

private:
    struct Connection
    {
        int fd;
        std::string address;
        std::function<void()> serve;
    };

    void work();
    void release(const Connection& connection);

    const int m_perAddress;
    const int m_threadCount;
    std::mutex m_mutex; // covers the members below
    std::condition_variable m_queued;
    std::deque<Connection> m_queue;
    std::map<std::string, int> m_perSource;
    std::set<int> m_fds;
    bool m_closing = false;
    bool m_ending = false;
    std::vector<std::thread> m_threads; // changed only by open and close, on the accept loop's thread
};
