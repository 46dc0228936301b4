// ServerConnections: a queue for the phone's address and one for each other address, served by a fixed set of
// threads of which unverified connections get a part, address by address.
#include "serverconnections.h"

#include "utils/logtext.h"
#include "utils/throttledlog.h"

#include <algorithm>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Whether the peer reset the connection while it waited for a thread: nothing it sent can be read, nor a reply.
// A peer that only closed its side after its request is still answered.
bool peerReset(int fd)
{
    pollfd polled{fd, 0, 0};
    return ::poll(&polled, 1, 0) == 1 && (polled.revents & (POLLERR | POLLHUP));
}

// Logs a whole request that the server ends unserved, as it logs the connections it ends otherwise, in the log that
// kindLog() gives; a log that fails (out of memory) is given up, for the connection's end must go on.
template <typename KindLog> void noteUnserved(KindLog kindLog, const char* what, const std::string& address) noexcept
{
    try {
        kindLog().info([what, &address] { return QStringLiteral("request of %1 %2").arg(logText(address), what); });
    } catch (...) {
    }
}

void noteReset(const std::string& address) noexcept
{
    noteUnserved(
        []() -> ThrottledLog& {
            static ThrottledLog reset(QStringLiteral("requests reset before they were served"));
            return reset;
        },
        "reset while it waited for a thread", address);
}

void noteGivenWay(const std::string& address) noexcept
{
    noteUnserved(
        []() -> ThrottledLog& {
            static ThrottledLog givenWay(QStringLiteral("requests that gave way in the queue"));
            return givenWay;
        },
        "gave way to another address's while it waited for a thread", address);
}

} // namespace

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

bool ServerConnections::take(int fd, const std::string& address, bool verified, Serve serve)
{
    // Everything take allocates is made before any member changes: a failure leaves the connection untaken, for
    // the caller to close, and every other connection as it was.
    Connection connection{fd, address, verified, std::move(serve)};
    std::multiset<int>::node_type fdNode = std::multiset<int>{fd}.extract(fd);
    Connection dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_ending) {
            return false;
        }
        if (verified) {
            m_verifiedQueue.push_back(std::move(connection));
        } else if (!queueOther(std::move(connection), dropped)) {
            return false;
        }
        m_fds.insert(std::move(fdNode));
    }
    if (dropped.fd >= 0) {
        noteGivenWay(dropped.address);
        ::close(dropped.fd);
    }
    m_queued.notify_one();
    return true;
}

bool ServerConnections::queueOther(Connection&& connection, Connection& dropped)
{
    const std::string& address = connection.address;
    auto found = m_sources.find(address);
    const auto giving = m_otherWaiting >= m_limits.waiting ? roomGiver(address) : m_sources.end();
    if (m_otherWaiting >= m_limits.waiting && giving == m_sources.end()) {
        return false;
    }
    const bool added = found == m_sources.end();
    if (added) {
        found = m_sources.emplace(address, Source()).first;
    }
    Source& source = found->second;
    try {
        if (source.waiting.empty()) {
            m_turns.push_back(address);
        }
        try {
            source.waiting.push_back(std::move(connection));
        } catch (...) {
            if (source.waiting.empty()) {
                m_turns.pop_back();
            }
            throw;
        }
    } catch (...) {
        if (added) {
            m_sources.erase(found);
        }
        throw;
    }
    ++source.held;
    ++m_otherWaiting;
    if (giving != m_sources.end()) {
        dropped = dropOldest(giving);
    }
    return true;
}

std::map<std::string, ServerConnections::Source>::iterator ServerConnections::roomGiver(const std::string& address)
{
    const auto found = m_sources.find(address);
    const size_t waiting = found == m_sources.end() ? 0 : found->second.waiting.size();
    const auto fullest = std::max_element(m_sources.begin(), m_sources.end(), [](const auto& a, const auto& b) {
        return a.second.waiting.size() < b.second.waiting.size();
    });
    // Giving way to an address with one waiting connection fewer would only swap them.
    if (fullest == m_sources.end() || fullest->second.waiting.size() <= waiting + 1) {
        return m_sources.end();
    }
    return fullest;
}

ServerConnections::Connection ServerConnections::dropOldest(std::map<std::string, Source>::iterator giving) noexcept
{
    Source& source = giving->second;
    Connection dropped = std::move(source.waiting.front());
    source.waiting.pop_front();
    --source.held;
    --m_otherWaiting;
    m_fds.erase(m_fds.find(dropped.fd));
    if (source.waiting.empty()) {
        m_turns.erase(std::find(m_turns.begin(), m_turns.end(), giving->first));
    }
    if (source.held == 0) {
        m_sources.erase(giving);
    }
    return dropped;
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

std::deque<std::string>::iterator ServerConnections::nextTurn()
{
    // Closing, every connection taken is served, whatever the limits.
    if (m_closing) {
        return m_turns.begin();
    }
    const int kept = std::max(0, std::min(m_limits.unverifiedForLoneConnections, m_limits.unverifiedThreads - 1));
    const auto mayServe = [this](const std::string& address, int threads) {
        const Source& source = m_sources.at(address);
        return m_unverifiedServed < threads && source.unverified < m_limits.unverifiedPerAddress;
    };
    const auto lone = std::find_if(m_turns.begin(), m_turns.end(), [&](const std::string& address) {
        return m_sources.at(address).held == 1 && mayServe(address, m_limits.unverifiedThreads);
    });
    if (lone != m_turns.end()) {
        return lone;
    }
    return std::find_if(m_turns.begin(), m_turns.end(), [&](const std::string& address) {
        return mayServe(address, m_limits.unverifiedThreads - kept);
    });
}

bool ServerConnections::next(Connection& connection)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    auto turn = m_turns.end();
    m_queued.wait(lock, [this, &turn] {
        turn = nextTurn();
        return mayServeVerified() || turn != m_turns.end() || m_closing;
    });
    if (mayServeVerified()) {
        connection = std::move(m_verifiedQueue.front());
        m_verifiedQueue.pop_front();
        ++m_served;
        return true;
    }
    if (turn == m_turns.end()) {
        return false;
    }
    const std::string address = *turn;
    m_turns.erase(turn);
    Source& source = m_sources.at(address);
    connection = std::move(source.waiting.front());
    source.waiting.pop_front();
    --m_otherWaiting;
    ++source.unverified;
    ++m_unverifiedServed;
    ++m_served;
    if (!source.waiting.empty()) {
        m_turns.push_back(address);
    }
    return true;
}

bool ServerConnections::mayServeVerified() const
{
    const int verifiedThreads = std::max(1, m_limits.threads - m_limits.unverifiedThreads);
    return !m_verifiedQueue.empty() && (m_closing || m_served - m_unverifiedServed < verifiedThreads);
}

void ServerConnections::work()
{
    Connection connection;
    while (next(connection)) {
        bool unverified = !connection.verified;
        const Vouch vouchOnce = [this, &unverified, &connection] {
            if (unverified) {
                unverified = false;
                vouch(connection.address);
            }
        };
        const bool reset = peerReset(connection.fd);
        if (reset) {
            noteReset(connection.address);
        }
        const bool goesOn = !reset && connection.serve(vouchOnce);
        vouchOnce();
        release(connection, goesOn);
        connection = Connection();
    }
}

void ServerConnections::vouch(const std::string& address)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_unverifiedServed;
        --m_sources.at(address).unverified;
    }
    m_queued.notify_one();
}

void ServerConnections::release(const Connection& connection, bool goesOn)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_fds.erase(m_fds.find(connection.fd));
        --m_served;
        if (!connection.verified) {
            const auto source = m_sources.find(connection.address);
            if (--source->second.held == 0) {
                m_sources.erase(source);
            }
        }
    }
    // Closed only once no endAll can reach the number, which the next accept may reuse.
    if (!goesOn) {
        ::close(connection.fd);
    }
}
