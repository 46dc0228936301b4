// SlowHosts: non-blocking sockets and OpenSSL driven by one poll loop.
#include "slowhosts.h"

#include "rawpeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

// Plays many slow clients from one thread. A slot goes from Closed through Connecting, and for the
// TLS kinds Handshaking, to Dripping; a failure takes it back to Closed with a time to reopen.
// Socket events reach a slot through advance, and a tick every 100 ms reaches it through drip.
// Once the thread has started, the slots belong to it until the destructor has joined it; the
// counter and the stop flag are atomics because both sides use them.
constexpr std::chrono::milliseconds kDripInterval(100);
constexpr std::chrono::milliseconds kReopenDelay(500);
// 17,000 bytes a second, a tenth every tick, against the server's 16,384.
constexpr int kPacedBytes = 1700;
// A TLS handshake record of 16 KiB announced, whose bytes then come one by one.
constexpr char kEndlessRecord[] = {0x16, 0x03, 0x01, 0x40, 0x00};
// No empty line ends this head, so each later byte only lengthens the X-Slow value.
constexpr char kEndlessHead[] = "GET /hello HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
// At a byte every 200 ms the announced 1000 bytes take 200 seconds.
constexpr char kGrantHead[] = "POST /grant HTTP/1.1\r\nHost: 127.0.0.1\r\nX-KESH-Version: 13\r\n"
                              "Content-Type: text/json\r\nContent-Length: 1000\r\n\r\n";
// At 1700 bytes a tick the announced million takes 589 ticks, about 59 seconds.
constexpr char kPacedHead[] = "POST /cataloglist HTTP/1.1\r\nHost: 127.0.0.1\r\nX-KESH-Version: 13\r\n"
                              "Content-Type: text/json\r\nContent-Length: 1000000\r\n\r\n";

} // namespace

SlowHosts::SlowHosts(quint16 port, const QStringList& addresses, int perAddress, Behaviour behaviour)
    : m_port(port), m_context(SSL_CTX_new(TLS_client_method()))
{
    for (const QString& address : addresses) {
        for (int i = 0; i < perAddress; ++i) {
            Slot slot;
            slot.source = address;
            // Relies on the order of Kind: 0 to 3 are Idle, Handshake, Head and Body. Six
            // connections per address give two Idle, two Handshake, one Head and one Body.
            slot.kind = behaviour == Behaviour::Paced ? Kind::Paced : Kind(i % 4);
            m_slots.push_back(slot);
        }
    }
    // Started once m_slots is complete, because run keeps pointers to its elements that a growing
    // vector would invalidate.
    m_thread = std::thread([this] { run(); });
}

SlowHosts::~SlowHosts()
{
    // The loop looks at the flag once per pass, and a pass waits in poll no longer than to the
    // next tick, so the join takes about 100 ms at most when the thread gets to run.
    m_done = true;
    m_thread.join();
    for (Slot& slot : m_slots) {
        close(slot);
    }
    SSL_CTX_free(m_context);
}

void SlowHosts::run()
{
    // Hosts on other machines take none of the server's processor: here they yield it to the server and to the
    // hosts whose answers a test times.
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 19);
    Clock::time_point nextDrip = Clock::now() + kDripInterval;
    bool slowTick = false;
    // Entry i of waiting is the slot polled by waits[i], so both must be filled together.
    std::vector<pollfd> waits;
    std::vector<Slot*> waiting;
    while (!m_done) {
        const Clock::time_point now = Clock::now();
        waits.clear();
        waiting.clear();
        for (Slot& slot : m_slots) {
            if (slot.state == State::Closed && now >= slot.reopenAt) {
                open(slot);
            }
            // Asked again and not as an else, so a slot opened just above is polled in this same
            // pass and one that failed to open is left out.
            if (slot.state != State::Closed) {
                waits.push_back({slot.fd, wanted(slot), 0});
                waiting.push_back(&slot);
            }
        }
        // Negative when the tick is already due; it is then raised to 0, since poll takes a
        // negative timeout as no limit.
        const auto untilDrip = std::chrono::duration_cast<std::chrono::milliseconds>(nextDrip - now).count();
        ::poll(waits.data(), waits.size(), int(std::max<long long>(0, untilDrip)));
        for (size_t i = 0; i < waits.size(); ++i) {
            if (waits[i].revents != 0) {
                advance(*waiting[i], waits[i].revents);
            }
        }
        if (Clock::now() >= nextDrip) {
            // Counted from the planned time and not from now, so late ticks are caught up and the
            // paced hosts keep their average rate.
            nextDrip += kDripInterval;
            slowTick = !slowTick;
            for (Slot& slot : m_slots) {
                if (slot.state == State::Dripping && !drip(slot, slowTick)) {
                    close(slot);
                }
            }
        }
    }
}

void SlowHosts::open(Slot& slot)
{
    // Set before the attempt, so that a failed one also waits half a second and does not repeat on
    // every pass.
    slot.reopenAt = Clock::now() + kReopenDelay;
    slot.fd = startConnection(m_port, slot.source);
    if (slot.fd < 0) {
        return;
    }
    slot.state = State::Connecting;
    ++m_opened;
}

void SlowHosts::close(Slot& slot)
{
    // Overrides the delay that open() set, so the next pass reconnects a paced host.
    if (slot.kind == Kind::Paced) {
        slot.reopenAt = Clock::now();
    }
    // SSL_free leaves the descriptor open, because SSL_set_fd does not hand over its ownership; it
    // is closed separately below.
    if (slot.ssl) {
        SSL_free(slot.ssl);
        slot.ssl = nullptr;
    }
    if (slot.fd >= 0) {
        ::close(slot.fd);
        slot.fd = -1;
    }
    // OpenSSL's error queue belongs to the thread, which all slots share; an entry left here could
    // make SSL_get_error misjudge another slot.
    ERR_clear_error();
    slot.state = State::Closed;
    if (slot.kind != Kind::Paced) {
        slot.reopenAt = std::max(slot.reopenAt, Clock::now() + kReopenDelay);
    }
}

short SlowHosts::wanted(const Slot& slot) const
{
    // A non-blocking connect reports its end by making the socket writable.
    if (slot.state == State::Connecting) {
        return POLLOUT;
    }
    if (slot.state == State::Handshaking && SSL_want_write(slot.ssl)) {
        return POLLOUT;
    }
    return POLLIN;
}

void SlowHosts::advance(Slot& slot, short revents)
{
    if (slot.state == State::Connecting) {
        // Poll tells only that the attempt ended; SO_ERROR tells how, with 0 for success.
        int error = 0;
        socklen_t length = sizeof(error);
        ::getsockopt(slot.fd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0 || (revents & (POLLERR | POLLHUP)) != 0) {
            close(slot);
            return;
        }
        switch (slot.kind) {
        case Kind::Idle:
            slot.state = State::Dripping;
            return;
        // These bytes go out in the clear: ssl stays null, so send and drain use the plain socket.
        case Kind::Handshake:
            slot.state = State::Dripping;
            if (!send(slot, kEndlessRecord, sizeof(kEndlessRecord))) {
                close(slot);
            }
            return;
        case Kind::Head:
        case Kind::Body:
        case Kind::Paced:
            slot.ssl = SSL_new(m_context);
            SSL_set_fd(slot.ssl, slot.fd);
            slot.state = State::Handshaking;
            // Called at once because the client speaks first; waiting for POLLIN would wait for a
            // server that is itself waiting.
            handshake(slot);
            return;
        }
    }
    if (slot.state == State::Handshaking) {
        handshake(slot);
        return;
    }
    if (!drain(slot)) {
        close(slot);
    }
}

void SlowHosts::handshake(Slot& slot)
{
    const int result = SSL_connect(slot.ssl);
    if (result != 1) {
        const int error = SSL_get_error(slot.ssl, result);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
            close(slot);
        }
        return;
    }
    slot.state = State::Dripping;
    const char* const head = slot.kind == Kind::Head ? kEndlessHead : slot.kind == Kind::Body ? kGrantHead : kPacedHead;
    const bool sent = send(slot, head, int(std::strlen(head)));
    if (!sent) {
        close(slot);
    }
}

bool SlowHosts::drip(Slot& slot, bool slowTick)
{
    if (slot.kind == Kind::Paced) {
        static const std::string piece(kPacedBytes, '{');
        return send(slot, piece.data(), kPacedBytes);
    }
    // True also means that nothing was due, as false would make run close the slot.
    return slot.kind == Kind::Idle || !slowTick || send(slot, "a", 1);
}

bool SlowHosts::send(Slot& slot, const char* bytes, int size)
{
    // A few bytes at a time always fit in the socket's buffer.
    if (slot.ssl) {
        return SSL_write(slot.ssl, bytes, size) == size;
    }
    // MSG_NOSIGNAL turns a write to a closed connection into an error, where SIGPIPE would by
    // default end the test process.
    return ::send(slot.fd, bytes, size_t(size), MSG_NOSIGNAL) == size;
}

bool SlowHosts::drain(Slot& slot)
{
    char buffer[4096];
    // Reads until nothing is left, because OpenSSL may already hold decrypted bytes that poll on
    // the socket cannot report.
    for (;;) {
        if (slot.ssl) {
            const int read = SSL_read(slot.ssl, buffer, sizeof(buffer));
            if (read > 0) {
                continue;
            }
            const int error = SSL_get_error(slot.ssl, read);
            ERR_clear_error();
            return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE;
        }
        const ssize_t read = ::recv(slot.fd, buffer, sizeof(buffer), 0);
        if (read > 0) {
            continue;
        }
        // A result of 0 is the peer's orderly close.
        return read < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}
