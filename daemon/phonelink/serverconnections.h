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

// Room is kept for the paired phone: connections that have not shown a valid ticket share a part of the threads, of
// which each address holds a few at most, and take them address by address in turn, first an address that holds no
// other connection, for which a thread is kept. That part is theirs: the phone's requests, however many wait on a
// slow picture, leave its own unverified ones (its "/hello") and a host's a thread. Connections wait for a thread in
// queues, those that showed a valid ticket (the phone's) first: theirs is bounded by the descriptors the phone may
// open, no request of it is dropped unread; the others' by a number.
class ServerConnections
{
public:
    struct Limits
    {
        // Connections served at once.
        int threads = 0;
        // Of them, connections that have not shown a valid ticket; the others take the rest (one at least).
        int unverifiedThreads = 0;
        // Of those, the connections of one address.
        int unverifiedPerAddress = 0;
        // Of those, the threads kept for addresses that hold no other connection.
        int unverifiedForLoneConnections = 0;
        // Connections waiting for a thread that have not shown a valid ticket.
        int waiting = 0;
    };
    // Called on a connection's thread once its request showed a valid ticket: the connection no longer counts among
    // the unverified ones.
    using Vouch = std::function<void()>;
    // Serves the connection; true when it goes on elsewhere, open.
    using Serve = std::function<bool(const Vouch& vouch)>;

    explicit ServerConnections(const Limits& limits);
    ~ServerConnections();
    ServerConnections(const ServerConnections&) = delete;
    ServerConnections& operator=(const ServerConnections&) = delete;

    // Starts the threads of one accept loop.
    void open();
    // Takes the connection fd of address, to run serve on a thread and close fd after it unless it goes on; false,
    // with nothing taken, when the connections are being ended, or, unverified, its queue is full and no other address
    // has more connections waiting (else the oldest of the address with most waiting makes room). verified: the
    // connection showed a valid ticket.
    bool take(int fd, const std::string& address, bool verified, Serve serve);
    // Waits until every connection taken has been served, then ends the threads.
    void close();
    // Shuts the sockets of every connection taken down, their reads and writes fail at once, and takes no more
    // until the next open.
    void endAll();

private:
    struct Connection
    {
        int fd = -1;
        std::string address;
        bool verified = false;
        Serve serve;
    };
    // The unverified connections of one address.
    struct Source
    {
        std::deque<Connection> waiting;
        // Waiting or served.
        int held = 0;
        // Served and not vouched for.
        int unverified = 0;
    };

    void work();
    // The next connection to serve, counted as served and, unverified, as such; false when the threads end.
    bool next(Connection& connection);
    // Under m_mutex: whether a verified connection may take a thread now.
    bool mayServeVerified() const;
    // Under m_mutex: the turn of the next address whose connection may be served, an address that holds no other
    // connection first; m_turns.end() when none may.
    std::deque<std::string>::iterator nextTurn();
    // Under m_mutex: queues an unverified connection, making room when the queues are
    // full, and hands back the connection that gave way; false, with nothing changed, when it may not wait.
    bool queueOther(Connection&& connection, Connection& dropped);
    // Under m_mutex: the address whose oldest waiting connection gives way to one of address; m_sources.end() when
    // address has as many waiting as any other.
    std::map<std::string, Source>::iterator roomGiver(const std::string& address);
    // Under m_mutex: removes the oldest waiting connection of an address and hands it back.
    Connection dropOldest(std::map<std::string, Source>::iterator giving) noexcept;
    void vouch(const std::string& address);
    void release(const Connection& connection, bool goesOn);

    const Limits m_limits;
    std::mutex m_mutex; // covers the members below
    std::condition_variable m_queued;
    std::deque<Connection> m_verifiedQueue;
    std::map<std::string, Source> m_sources;
    // Addresses with connections waiting, in the order they are served.
    std::deque<std::string> m_turns;
    int m_otherWaiting = 0;
    int m_served = 0;
    int m_unverifiedServed = 0;
    // A number twice while a connection that went on closed and the number came back before the first one's release.
    std::multiset<int> m_fds;
    bool m_closing = false;
    bool m_ending = false;
    std::vector<std::thread> m_threads; // changed only by open and close, on the accept loop's thread
};
