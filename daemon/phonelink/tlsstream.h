// TlsStream: one TLS connection as the HTTP library reads and writes it, within the bounds of MessageBounds.
#pragma once

#include "arrivalpace.h"
#include "messagebounds.h"
#include "utils/mappedallocator.h"

#include <httplib.h>

#include <openssl/types.h>

#include <chrono>
#include <optional>
#include <string>

// Waits for the socket of a non-blocking SSL object: every wait is bounded by the read or write time-out, a head's
// bytes by its deadline (headTimeoutMs from its first byte), every read by the stream's deadline when it has one,
// and what is read by the pace when the stream has one, from the start of the pace's stretch. Bytes read ahead are
// given first, within the same bounds. A read past a bound fails, and the stream tells so.
class TlsStream : public httplib::Stream
{
public:
    using Clock = std::chrono::steady_clock;

    struct Timeouts
    {
        int readMs = 0;
        int writeMs = 0;
        int headMs = 0;
    };

    // peer: the remote address and port, as the library asks for them.
    TlsStream(SSL* ssl, int fd, const MessageLimits& limits, const Timeouts& timeouts, std::string peerAddress,
              int peerPort);

    // The next bytes read begin a message's head: a server's next request, a client's reply.
    void startHead() { m_bounds.startHead(); }
    // Reads fail from then on; nothing: no deadline.
    void setDeadline(std::optional<Clock::time_point> deadline) { m_deadline = deadline; }
    // The pace that a message must keep from the start of its stretch; nullptr: none.
    void setPace(ArrivalPace* pace) { m_pace = pace; }
    ArrivalPace* pace() const { return m_pace; }
    // Bytes already taken from the connection, which reads give before any new one.
    void setReadAhead(MappedString bytes);
    // What reads have not given of those bytes yet, taken from the stream.
    MappedString takeReadAhead();
    size_t readAheadLeft() const { return m_readAhead.size() - m_readAheadGiven; }
    // Waits up to timeoutMs for the first byte of the next message; false when none came.
    bool waitForMessage(int timeoutMs) const;
    // A read failed because the peer passed a bound of the head or of a framing line.
    bool passedBounds() const { return m_bounds.passed(); }
    // The peer fell behind the pace of the stream.
    bool behindPace() const { return m_pace && m_pace->passed(received(m_ssl)); }

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* data, size_t size) override;
    ssize_t write(const char* data, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return m_fd; }

    // Waits up to timeoutMs until fd is ready for events (or closed); false when it is not.
    static bool waitForSocket(int fd, short events, int timeoutMs);
    // The socket events an SSL call that returned result waits for; 0 when it failed for good.
    static short sslWait(SSL* ssl, int result);
    static int millisecondsUntil(Clock::time_point deadline);
    // Runs step (SSL_accept or SSL_connect) on a non-blocking socket until the handshake completes; false when it
    // failed, deadline passed or the peer fell behind pace (from now on) when one is given.
    static bool handshake(SSL* ssl, int fd, Clock::time_point deadline, int (*step)(SSL*), ArrivalPace* pace = nullptr);
    // The bytes the socket of ssl has received.
    static uint64_t received(SSL* ssl);
    // The address and port of a socket address.
    static void addressOf(const sockaddr_storage& socketAddress, std::string& address, int& port);

private:
    int readWait() const;
    // Takes account of a read that brought data[0, read); false when it passed a bound.
    bool followRead(size_t wanted, const char* data, size_t read);

    SSL* const m_ssl;
    const int m_fd;
    const Timeouts m_timeouts;
    const std::string m_peerAddress;
    const int m_peerPort;
    MessageBounds m_bounds;
    bool m_headStarted = false;
    Clock::time_point m_headDeadline;
    std::optional<Clock::time_point> m_deadline;
    ArrivalPace* m_pace = nullptr;
    MappedString m_readAhead;
    size_t m_readAheadGiven = 0;
};
