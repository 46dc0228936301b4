// SlowHosts: hosts that hold a server's connections as cheaply as they can, for the tests of fair service.
#pragma once

#include <QString>
#include <QStringList>

#include <openssl/types.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

// Each address keeps its number of connections to 127.0.0.1:port open, from one thread of the lowest priority, until
// the object ends. Mixed, a quarter of them stay idle; the others send a byte every 200 ms of a TLS record that never
// ends, of a request's head after the handshake, or of a "/grant" body after its head, and a connection that the
// server closes is opened again half a second later. Paced, each sends a body of a megabyte just faster than the
// slowest pace the server takes from a host without a ticket, and is opened again at once when the server closes
// it.
class SlowHosts
{
public:
    enum class Behaviour
    {
        Mixed,
        Paced,
    };

    SlowHosts(quint16 port, const QStringList& addresses, int perAddress, Behaviour behaviour = Behaviour::Mixed);
    ~SlowHosts();
    SlowHosts(const SlowHosts&) = delete;
    SlowHosts& operator=(const SlowHosts&) = delete;

    // Connections opened so far.
    int opened() const { return m_opened; }

private:
    using Clock = std::chrono::steady_clock;

    enum class Kind
    {
        Idle,
        Handshake,
        Head,
        Body,
        Paced,
    };
    enum class State
    {
        Closed,
        Connecting,
        Handshaking,
        Dripping,
    };
    struct Slot
    {
        QString source;
        Kind kind = Kind::Idle;
        State state = State::Closed;
        int fd = -1;
        SSL* ssl = nullptr;
        Clock::time_point reopenAt;
    };

    void run();
    void open(Slot& slot);
    void close(Slot& slot);
    // Takes the events poll reported for the slot.
    void advance(Slot& slot, short revents);
    void handshake(Slot& slot);
    // Sends what the slot sends each tick (every other tick is a slow one); false when the server closed.
    bool drip(Slot& slot, bool slowTick);
    // Sends bytes on the slot, through TLS once it started; false when the server closed.
    bool send(Slot& slot, const char* bytes, int size);
    // Reads and drops what the server sent; false once it closed.
    bool drain(Slot& slot);
    short wanted(const Slot& slot) const;

    const quint16 m_port;
    SSL_CTX* m_context = nullptr;
    std::vector<Slot> m_slots;
    std::atomic_int m_opened{0};
    std::atomic_bool m_done{false};
    std::thread m_thread;
};
