// RequestIntake: the HTTPS server's connections while no handler thread serves them.
#pragma once

#include "arrivalpace.h"
#include "intakeadmission.h"
#include "utils/mappedallocator.h"
#include "utils/throttledlog.h"

#include <openssl/ssl.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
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

    HeldConnection(RequestIntake& intake, int fd, std::string address, int port);
    ~HeldConnection();
    HeldConnection(const HeldConnection&) = delete;
    HeldConnection& operator=(const HeldConnection&) = delete;

    // The server stops reading the connection (it waits for a thread, a handshake's turn, room to read ahead or its
    // loop's next poll) since the time given: the time until resumeWaiting counts neither against its pace nor
    // against its deadline. Kept already, it stays kept since then.
    void keepWaiting(Clock::time_point since = Clock::now());
    void resumeWaiting(Clock::time_point at = Clock::now());
    // The bytes read from the socket by TLS.
    uint64_t received() const;
    // When a connection without a valid ticket ends at the latest.
    Clock::time_point unverifiedDeadline(int unverifiedMs) const;

    RequestIntake& intake;
    const int fd;
    // Made as its loop first takes its hello: connections that wait for their turn in a burst hold no TLS state.
    SSL* ssl = nullptr;
    const std::string address;
    const int port;
    const Clock::time_point accepted;
    // What it holds of its address's admission, and the intake loop that holds it between its requests and takes it
    // back from a handler thread.
    AdmissionHold admission{address};
    // A request of the connection showed a valid ticket: no deadline and no pace from then on.
    bool verified = false;
    // Shown to be the phone's: a request showed its ticket, or its finished handshake resumed a TLS session that
    // carries the phone's mark. Its TLS tickets say so, and it counts in no address's share.
    bool phone = false;
    // The time the server kept the connection waiting so far, and since when it does, if it does.
    Clock::duration keptWaiting{};
    std::optional<Clock::time_point> keptSince;
    // Requests the handler threads served.
    size_t served = 0;
    // Decrypted bytes not yet given to the HTTP library: the next request, and what came after it.
    MappedString readAhead;
    // The pace of a connection that is not verified.
    std::optional<ArrivalPace> pace;
    // Closed with the object; false while the server's connections close it.
    bool closesDescriptor = true;
};

// Reads, on a few loops of their own and without a thread for each connection, what a handler thread needs before it
// can serve a request without waiting on the peer: the TLS handshake, the request's head and, for a connection
// without a valid ticket, the body that its route reads before it knows the ticket; then hands the connection to
// ready. A connection comes back between its requests and to drop what its peer still sends after a reply. Deadlines
// and the pace hold here as on the handler threads, and count only the time the server waits on the peer. Each
// address has a bounded share of the handshakes: a few at once and a few a second, the rest wait their turn.
// Each address, the phone's as any other, has a share of connections read before they show the phone's ticket, and
// as many taken before their TLS hello is looked at; past them a connection waits lined on the first loop, unread but
// for its hello. Room and handshake turns go to an address's connections in the order they came (IntakeAdmission).
// A hello that offers to resume a session takes a place in a small allowance of its address, else room in the share;
// it keeps the place only while it resumes a session of the phone's, and the connection is the phone's once that
// handshake finished resumed. A resumption of another session needs room, and one that goes on in full waits for
// room and its turn. A host sharing the phone's address thus holds back the phone's resumptions little, and ticket
// bytes copied from the phone's hello earn nothing.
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
        // Connections of one address that are read before they show the phone's ticket, and that are taken before
        // their hello is looked at.
        int perAddress = 0;
        // Connections past that share that wait lined, of one address and of all.
        int linedPerAddress = 0;
        int lined = 0;
        // Full handshakes of one address worked on at once (a step of each, on any loop), and started a second.
        int handshakesPerAddress = 0;
        int handshakesPerSecond = 0;
        // Handshakes of one address under way at once that offer to resume a session of the phone's.
        int markedResumptionsPerAddress = 0;
        // Loops that read the connections, each on a thread.
        int loops = 1;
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

    // Tells whether the value of header shows a valid ticket: such a request is served as verified.
    void setTicketCheck(std::string header, std::function<bool(const std::string& value)> showsTicket);
    // Gives the mark that TLS tickets issued to the phone's connections carry, sealed by the server's ticket key;
    // empty while no phone may connect. A connection whose finished handshake resumed a session whose mark is
    // today's is the phone's: only the phone holds that session's secret.
    void setPhoneMark(std::function<std::string()> mark) { m_phoneMark = std::move(mark); }
    // Accepts on listener and reads until it reads INVALID_SOCKET; then closes the connections it holds.
    void run(const std::atomic<int>& listener, const Limits& limits);
    // From a handler thread: the connection waits here for its next request, or, lingering, drops what its peer
    // still sends until it closes; false, with nothing taken, when the intake does not run.
    bool handBack(std::shared_ptr<HeldConnection> connection, bool lingering);
    // Closes the connections held and those that come back, and every connection accepted until the next run.
    void endAll();
    // Called by a connection as it is made, and as it closes: it no longer counts among its address's.
    void opened();
    void closed(HeldConnection& connection);

private:
    struct Waiting;
    struct Inbox;

    // Connections of one address past its share, on the first loop, oldest first: those whose TLS hello has not come
    // whole, and those whose hello asks for a full handshake, which wait for room in the share.
    struct Line
    {
        std::list<Waiting*> helloAwaited;
        std::list<Waiting*> roomAwaited;
    };

    // A request of the connection showed the phone's ticket: it counts in no share, and a TLS ticket that says so
    // goes out to it.
    void provePhone(HeldConnection& connection);
    // Whether the connection may start its full handshake now: its address's turn has come and this loop's pass
    // starts a few more; if not, it waits its turn.
    bool mayStartFullHandshake(HeldConnection& connection);
    // The connection's handshake finished: its turn ends, and one that resumed a session of the phone's proved it.
    void finishHandshake(HeldConnection& connection);
    // On the first loop: a connection past its address's share waits lined; the oldest of a full line gives way.
    void line(Waiting& waiting);
    void unline(Waiting& waiting);
    // Moves a lined connection on as its hello came or it left the line.
    void followLine(Waiting& waiting);
    void evictOldest(Line& line);
    // Whether session carries the phone's mark.
    bool marksPhone(SSL_SESSION* session) const;

    static int onClientHello(SSL* ssl, int* alert, void* intake);
    static int onCertificate(SSL* ssl, void* intake);
    static int onNewTicket(SSL* ssl, void* intake);
    static SSL_TICKET_RETURN onTicket(SSL* ssl, SSL_SESSION* session, const unsigned char* keyName, size_t keyNameSize,
                                      SSL_TICKET_STATUS status, void* intake);
    // A loop's passes; the first one alone accepts, and hands the connections to every loop in turn.
    void loop(const std::atomic<int>& listener, size_t index);
    // Under m_mutex.
    void wake(size_t loop);
    void wakeAll();
    // Takes the connections given to loop index: those accepted for it, and those handed back.
    void takeInbox(size_t index, std::vector<std::unique_ptr<Waiting>>& held);
    void accept(int listener, std::vector<std::unique_ptr<Waiting>>& held);
    // Gives the accepted connections to their loops, the first loop's into held.
    void distribute(std::vector<std::unique_ptr<Waiting>>& accepted, std::vector<std::unique_ptr<Waiting>>& held);
    // Answers "Expect: 100-continue" of the head that ends at headEnd, for the handler thread not to answer it again.
    void answerExpectation(HeldConnection& connection, size_t headEnd);
    // Answers a request that the intake refuses with status and ends the connection once the peer read it.
    bool refuse(Waiting& waiting, int status);
    // The order in which a pass takes the connections held: those whose next step costs little first, then those
    // that need a handshake, of the addresses that hold fewest connections first, and then of those that made
    // fewest lately: a flood's addresses cannot come before a host that asks for little. Of the connections that
    // wait for their turn, only those whose turn came are tried. A pass starts the TLS of a few new connections
    // only: a burst of them is taken over several short passes, between which the connections held are read, and a
    // new one of an address that holds few goes first.
    std::vector<size_t> passOrder(const std::vector<std::unique_ptr<Waiting>>& held, const std::vector<pollfd>& polled);
    // On the first loop, once many connections ended and few are left: gives back to the system what their TLS
    // state freed, which the C library would keep in the arenas of the threads that made it.
    void trimAfterFlood();
    // Whether the connection's peer left, as its socket events tell: it is dropped at once.
    static bool peerLeft(const Waiting& waiting, short revents);
    // Takes the socket events of one connection, and its deadline as of polledAt, when the loop's poll returned: the
    // time the pass takes after it is the server's; false once it is done here.
    bool step(Waiting& waiting, short revents, Clock::time_point polledAt);
    bool advance(Waiting& waiting, short revents);
    // Gives the connection its TLS state; false when it cannot have it.
    bool startTls(HeldConnection& connection);
    bool readRequest(Waiting& waiting);
    // Takes the request's head, which ends at headEnd; false once the connection is done here.
    bool takeHead(Waiting& waiting, size_t headEnd);
    // Whether the head shows a valid ticket; a connection that does counts as verified from then on.
    bool showsTicket(HeldConnection& connection, size_t headEnd);
    bool linger(Waiting& waiting);
    bool handOn(Waiting& waiting);
    // Whether the connection may read more bytes into its read-ahead now: within the room, or all its closed peer
    // sent.
    bool mayRead(const Waiting& waiting) const;
    // When the connection's present stretch ends.
    Clock::time_point deadline(const Waiting& waiting) const;

    SSL_CTX* const m_context;
    Limits m_limits; // set by run before its loops start
    const Ready m_ready;
    const BodyBytes m_bodyBytes;
    std::function<std::string()> m_phoneMark;
    IntakeAdmission m_admission;
    std::string m_ticketHeader;
    std::function<bool(const std::string&)> m_showsTicket;
    // The read-ahead bytes of the connections held by every loop.
    std::atomic<size_t> m_heldBytes{0};
    std::atomic_bool m_ending{false};
    // The connections alive, the most of them since the last trim, and those that ended since.
    std::atomic<size_t> m_alive{0};
    size_t m_peakAlive = 0;
    std::atomic<size_t> m_endedSinceTrim{0};
    Clock::time_point m_lastTrim;
    // Lines about connections ended or refused, which a flood repeats.
    ThrottledLog m_behindPaceLog{QStringLiteral("connections behind pace")};
    ThrottledLog m_framingLog{QStringLiteral("chunked bodies mostly framing")};
    ThrottledLog m_refusedLog{QStringLiteral("requests refused")};

    // The loop that the first loop's next accepted connection goes to; only the first loop uses it.
    size_t m_nextLoop = 0;
    // The lines of the addresses past their share, and the connections they hold; only the first loop uses them.
    std::map<std::string, Line> m_lines;
    size_t m_lined = 0;

    std::mutex m_mutex; // covers the members below, and what the inboxes hold
    // One a loop, each with its own wake: a connection handed back or accepted wakes only the loop that takes it.
    std::vector<std::unique_ptr<Inbox>> m_inboxes;
    bool m_running = false;
};
