// IntakeAdmission: which connections of the HTTPS server each source address may have read, and in which order.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// What one connection holds of its address's admission. Changed only through IntakeAdmission, under its lock, by the
// thread that holds the connection; that thread may read it without the lock.
struct AdmissionHold
{
    explicit AdmissionHold(const std::string& source) : address(source) {}

    const std::string& address;
    // Its place among the connections of all addresses, in the order they came.
    uint64_t arrival = 0;
    // The intake loop that holds it between its requests: woken when its turn may have come.
    size_t loop = 0;
    // Counted among its address's connections taken before their TLS hello was looked at.
    bool pending = false;
    // Counted in its address's share of connections that are read before they show the phone's ticket.
    bool counted = false;
    // Its full handshake counts among those of its address that the server works on, from its turn until the loop's
    // step of it returns to wait on the peer.
    bool handshakeUnderWay = false;
    // Its handshake offers to resume a session and holds, until it ends, a place in its address's allowance instead
    // of room in the share: kept only while the session carries the phone's mark.
    bool markedResumption = false;
    // Its hello offers to resume a session: it waits for a place in the allowance, or room when nothing waits for
    // room, instead of room and a turn.
    bool offersResumption = false;
    // It waits in its address's queue for what it needs.
    bool queued = false;
};

// Each address has a share of connections read before they show the phone's ticket, as many taken before their TLS
// hello is looked at, a few full handshakes worked on at once and a few a second, and a small allowance of handshakes
// that offer to resume a session, which need no room while they resume one of the phone's: only a finished handshake
// proves it. The room, places and handshake turns of an address go to its connections in the order they came, whichever
// loop holds them: a connection waits behind those of its address that came before it only.
class IntakeAdmission
{
public:
    using Clock = std::chrono::steady_clock;

    struct Limits
    {
        int perAddress = 0;
        int handshakesPerAddress = 0;
        int handshakesPerSecond = 0;
        int markedResumptionsPerAddress = 0;
    };
    // Wakes an intake loop: a connection it holds may now take its turn.
    using Wake = std::function<void(size_t loop)>;
    // A connection that waits for its turn, as a pass of its loop judges it.
    struct Candidate
    {
        const AdmissionHold* hold = nullptr;
        // It is first in its address's queue, and room and a turn are there for it.
        bool mayGoNow = false;
        // Its address's rank, lowest first: the connections it holds, counted or pending, and the negated handshakes
        // it may start now.
        std::pair<int, double> rank;
    };

    explicit IntakeAdmission(Wake wake);
    IntakeAdmission(const IntakeAdmission&) = delete;
    IntakeAdmission& operator=(const IntakeAdmission&) = delete;

    // Forgets every address; before the loops start.
    void reset(const Limits& limits);

    // A connection came: it takes its place in the order, and counts among its address's pending connections if
    // there is room; false when it must wait lined.
    bool arrive(AdmissionHold& hold);
    // Whether the connection may start its full handshake now: no connection of its address that came before it
    // waits, and it has room in the share and a handshake turn, which it holds from then on. Otherwise it waits in
    // its address's queue, and its loop is woken once room and a turn are there for it.
    bool admitFullHandshake(AdmissionHold& hold);
    // The connection's full handshake waits in its address's queue for room and a turn, without taking them now; an
    // offer to resume that goes on in full gives back its place in the allowance.
    void queueFullHandshake(AdmissionHold& hold);
    // Whether the connection's hello, which offers to resume a session, may be read now: no offer of its address
    // that came before it waits, and it takes a place in the allowance, else room in the share if no connection
    // waits for room. Otherwise it waits among its address's offers, and its loop is woken once one is there.
    bool admitOffer(AdmissionHold& hold);
    // Whether the connection may resume a session that does not carry the phone's mark: it has room in the share,
    // taken now (giving back its place in the allowance) if no connection of its address that came before it waits.
    bool admitResumption(AdmissionHold& hold);
    // The loop's step of the connection's full handshake returned: its turn ends.
    void endTurn(AdmissionHold& hold);
    // The connection's handshake finished: it no longer counts among those under way, nor in the allowance.
    void handshakeFinished(AdmissionHold& hold);
    // The connection closes or was shown to be the phone's: it counts among its address's connections no more.
    void forget(AdmissionHold& hold);
    // Judges each candidate: whether it may go now, and its address's rank.
    void judge(std::vector<Candidate>& candidates) const;

private:
    using Queue = std::map<uint64_t, AdmissionHold*>;
    struct Address
    {
        int pending = 0;
        int open = 0;
        int markedResumptions = 0;
        int handshakesUnderWay = 0;
        double tokens = 0;
        Clock::time_point refilled;
        // The connections that wait for room and a turn, and the offers to resume that wait for a place, each in
        // the order they came.
        Queue queued;
        Queue offers;
    };
    using Addresses = std::map<std::string, Address>;

    // Under m_mutex.
    Addresses::iterator find(const std::string& address, Clock::time_point now);
    double tokensAt(const Address& state, Clock::time_point now) const;
    static Queue& queueOf(Address& state, const AdmissionHold& hold);
    // Whether no connection that came before the one given waits in queue.
    static bool isFirst(const Queue& queue, const AdmissionHold& hold);
    void enqueue(Address& state, AdmissionHold& hold);
    // Whether what the connection waits for is there: room and a turn, or for an offer a place or room.
    bool mayGo(const Address& state, const AdmissionHold& hold, Clock::time_point now) const;
    void goOnInFull(Address& state, AdmissionHold& hold);
    void leaveAllowance(Address& state, AdmissionHold& hold);
    void takeRoom(Address& state, AdmissionHold& hold);
    void unqueue(Address& state, AdmissionHold& hold);
    // The loops of the first connections of the queues, if what they wait for is there now.
    void wakeFirst(const Address& state, Clock::time_point now, std::vector<size_t>& wakes) const;
    // Drops the address once it holds nothing and its turns are whole again, and others so as they grow many.
    void dropIdle(Addresses::iterator found, Clock::time_point now);
    bool isIdle(const Address& state, Clock::time_point now) const;
    void wakeAll(const std::vector<size_t>& wakes) const;

    const Wake m_wake;
    mutable std::mutex m_mutex; // covers the members below and the holds
    Limits m_limits;
    Addresses m_addresses;
    uint64_t m_arrivals = 0;
};
