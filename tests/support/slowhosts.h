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
// the object ends. A quarter of them stay idle; the others send a byte every 200 ms of a TLS record that never ends,
// of a request's head after the handshake, or of a "/grant" body after its head. A connection that the server
// closes is opened again half a second later.
class SlowHosts
{
public:
    SlowHosts(quint16 port, const QStringList& addresses, int perAddress);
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
