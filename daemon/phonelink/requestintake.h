// RequestIntake: the HTTPS server's connections while no handler thread serves them.
#pragma once

#include "arrivalpace.h"
#include "utils/mappedallocator.h"

#include <openssl/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class RequestIntake;

// One accepted connection of the server, held by the intake or by a handler thread.
struct HeldConnection
{
    using Clock = std::chrono::steady_clock;

    HeldConnection(RequestIntake& intake, int fd, SSL* ssl, std::string address, int port);
    ~HeldConnection();
    HeldConnection(const HeldConnection&) = delete;
    HeldConnection& operator=(const HeldConnection&) = delete;

    RequestIntake& intake;
    const int fd;
    SSL* const ssl;
    const std::string address;
    const int port;
    const Clock::time_point accepted;
    // A request of the connection showed a valid ticket: no deadline and no pace from then on.
    bool verified = false;
    // Requests the handler threads served.
    size_t served = 0;
    // Decrypted bytes not yet given to the HTTP library: the next request, and what came after it.
    MappedString readAhead;
    // The pace of a connection that is not verified.
    std::optional<ArrivalPace> pace;
    // Closed with the object; false while the server's connections close it.
    bool closesDescriptor = true;
};

// Reads, on the accept loop's thread and without a thread for each connection, what a handler thread needs before it
// can serve a request without waiting on the peer: the TLS handshake, the request's head and, for a connection
// without a valid ticket, the body that its route reads before it knows the ticket; then hands the connection to
// ready. A connection comes back between its requests and to drop what its peer still sends after a reply. Deadlines
// and the pace hold here as on the handler threads.
class RequestIntake
{
public:
    using Clock = std::chrono::steady_clock;

    struct Limits
    {
        int handshakeMs = 0;
        int headMs = 0;
        int keepAliveMs = 0;
        int unverifiedMs = 0;
        size_t headBytes = 0;
        // Open connections of one address other than the phone's.
        int perAddress = 0;
        // The bytes that the connections held may hold at once, beyond a small allowance each.
        size_t readAheadBytes = 0;
    };
    // Takes a connection whose request can be served; false when it is not taken, and the intake closes it.
    using Ready = std::function<bool(const std::shared_ptr<HeldConnection>& connection)>;
    // The most bytes of its body that the route of method and path reads before it knows the ticket.
    using BodyBytes = std::function<size_t(const std::string& method, const std::string& path)>;

    RequestIntake(SSL_CTX* context, Ready ready, BodyBytes bodyBytes);
    ~RequestIntake();
    RequestIntake(const RequestIntake&) = delete;
    RequestIntake& operator=(const RequestIntake&) = delete;

    // Tells whether a source address is the paired phone's, which has no limit of open connections.
    void setPhoneAddress(std::function<bool(const std::string& address)> isPhone) { m_isPhone = std::move(isPhone); }
    // Accepts on listener and reads until it reads INVALID_SOCKET; then closes the connections it holds.
    void run(const std::atomic<int>& listener, const Limits& limits);
    // From a handler thread: the connection waits here for its next request, or, lingering, drops what its peer
    // still sends until it closes; closed at once when the intake does not run.
    void handBack(std::shared_ptr<HeldConnection> connection, bool lingering);
    // Closes the connections held and those that come back, and every connection accepted until the next run.
    void endAll();
    // Called by a connection that closes.
    void forget(const std::string& address);

private:
    struct Waiting;

    void wake();
    void takeHandedBack(std::vector<std::unique_ptr<Waiting>>& held);
    void accept(int listener, std::vector<std::unique_ptr<Waiting>>& held);
    // Takes the socket events of one connection, or its time; false once it is done here.
    bool advance(Waiting& waiting, short revents);
    bool readRequest(Waiting& waiting);
    // Takes the request's head, which ends at headEnd; false once the connection is done here.
    bool takeHead(Waiting& waiting, size_t headEnd);
    bool linger(Waiting& waiting);
    bool handOn(Waiting& waiting);
    // Whether the connection may read more bytes into its read-ahead now.
    bool mayRead(const Waiting& waiting) const;
    // When the connection's present stretch ends.
    Clock::time_point deadline(const Waiting& waiting) const;

    SSL_CTX* const m_context;
    Limits m_limits; // set by run, on its thread
    const Ready m_ready;
    const BodyBytes m_bodyBytes;
    std::function<bool(const std::string&)> m_isPhone;
    const int m_wakeFd;
    // The read-ahead bytes of the connections held, on run's thread.
    size_t m_heldBytes = 0;

    std::mutex m_mutex; // covers the members below
    std::vector<std::unique_ptr<Waiting>> m_handedBack;
    std::map<std::string, int> m_open;
    bool m_running = false;
    bool m_ending = false;
};
