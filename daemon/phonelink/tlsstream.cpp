// TlsStream: reads and writes of a non-blocking SSL object with poll, the head's deadline and the message bounds.
#include "tlsstream.h"

#include "utils/logtext.h"
#include "utils/throttledlog.h"

#include <QDebug>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <arpa/inet.h>
#include <climits>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

TlsStream::TlsStream(SSL* ssl, int fd, const MessageLimits& limits, const Timeouts& timeouts, std::string peerAddress,
                     int peerPort)
    : m_ssl(ssl), m_fd(fd), m_timeouts(timeouts), m_peerAddress(std::move(peerAddress)), m_peerPort(peerPort),
      m_bounds(limits)
{
}

bool TlsStream::waitForSocket(int fd, short events, int timeoutMs)
{
    pollfd wait{fd, events, 0};
    int ready = 0;
    do {
        ready = ::poll(&wait, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    // A hang-up or error counts as ready, so that the caller's next call on the socket meets it
    // instead of waiting on.
    return ready > 0 && (wait.revents & (events | POLLHUP | POLLERR)) != 0;
}

short TlsStream::sslWait(SSL* ssl, int result)
{
    // Has to follow the failed SSL call directly and on the same thread, since SSL_get_error reads
    // that thread's error queue. A result of 0 means that retrying is pointless.
    switch (SSL_get_error(ssl, result)) {
    case SSL_ERROR_WANT_READ:
        return POLLIN;
    case SSL_ERROR_WANT_WRITE:
        return POLLOUT;
    default:
        ERR_clear_error();
        return 0;
    }
}

int TlsStream::millisecondsUntil(Clock::time_point deadline)
{
    // Never negative, because poll takes a negative time-out as endless: a deadline 5 ms ago gives
    // 0, which only checks the socket.
    return int(std::max<Clock::rep>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
}

// Repeats step, such as SSL_connect, until it returns 1. Between tries it waits for the direction
// that OpenSSL asked for, up to the deadline.
bool TlsStream::handshake(SSL* ssl, int fd, Clock::time_point deadline, int (*step)(SSL*), ArrivalPace* pace)
{
    if (pace) {
        // Bytes that came before the handshake are the starting point from which the pace is
        // measured.
        pace->start(received(ssl));
    }
    for (;;) {
        const int result = step(ssl);
        if (result == 1) {
            return true;
        }
        const short events = sslWait(ssl, result);
        // Worked out anew for each wait, since arriving bytes can move the pace's deadline. The
        // fixed deadline still caps it.
        const Clock::time_point until = pace ? std::min(deadline, pace->deadline(received(ssl))) : deadline;
        if (events == 0 || !waitForSocket(fd, events, millisecondsUntil(until))) {
            return false;
        }
    }
}

uint64_t TlsStream::received(SSL* ssl)
{
    // Counts the raw bytes taken from the socket, TLS records and handshake included, not the
    // decrypted text.
    return BIO_number_read(SSL_get_rbio(ssl));
}

void TlsStream::addressOf(const sockaddr_storage& socketAddress, std::string& address, int& port)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (socketAddress.ss_family == AF_INET6) {
        const auto& ipv6 = reinterpret_cast<const sockaddr_in6&>(socketAddress);
        inet_ntop(AF_INET6, &ipv6.sin6_addr, text, sizeof(text));
        port = ntohs(ipv6.sin6_port);
    } else {
        const auto& ipv4 = reinterpret_cast<const sockaddr_in&>(socketAddress);
        inet_ntop(AF_INET, &ipv4.sin_addr, text, sizeof(text));
        port = ntohs(ipv4.sin_port);
    }
    address = text;
}

void TlsStream::setReadAhead(MappedString bytes)
{
    m_readAhead = std::move(bytes);
    m_readAheadGiven = 0;
}

MappedString TlsStream::takeReadAhead()
{
    // Taken before the reset: of 10 bytes with 4 already given, the last 6 are returned.
    MappedString left = m_readAhead.substr(m_readAheadGiven);
    m_readAhead.clear();
    m_readAheadGiven = 0;
    return left;
}

bool TlsStream::waitForMessage(int timeoutMs) const
{
    // Bytes already read ahead or decrypted inside OpenSSL are invisible to poll. Without the
    // first two checks this could wait out the time-out with data at hand.
    return readAheadLeft() > 0 || SSL_pending(m_ssl) > 0 || waitForSocket(m_fd, POLLIN, timeoutMs);
}

bool TlsStream::is_readable() const
{
    return readAheadLeft() > 0 || SSL_pending(m_ssl) > 0 || waitForSocket(m_fd, POLLIN, readWait());
}

bool TlsStream::is_writable() const
{
    return waitForSocket(m_fd, POLLOUT, m_timeouts.writeMs);
}

int TlsStream::readWait() const
{
    // The nearest limit wins: with a read time-out of 5000 ms, 1200 ms left for the head and 3000
    // ms left by the pace, the wait is 1200 ms.
    int wait = m_timeouts.readMs;
    if (m_bounds.inHead() && m_headStarted) {
        wait = std::min(wait, millisecondsUntil(m_headDeadline));
    }
    if (m_deadline) {
        wait = std::min(wait, millisecondsUntil(*m_deadline));
    }
    if (m_pace) {
        wait = std::min(wait, millisecondsUntil(m_pace->deadline(received(m_ssl))));
    }
    return wait;
}

ssize_t TlsStream::read(char* data, size_t size)
{
    // May be less than size; the caller then gets a short read. At 0 the bounds permit nothing
    // more and the read fails.
    const size_t allowed = m_bounds.allowed(size);
    if (allowed == 0 || (m_deadline && Clock::now() >= *m_deadline)) {
        return -1;
    }
    // The head's time starts with its first read, so idle time spent earlier in waitForMessage
    // does not count against it.
    if (m_bounds.inHead() && !m_headStarted) {
        m_headStarted = true;
        m_headDeadline = Clock::now() + std::chrono::milliseconds(m_timeouts.headMs);
    }
    // These bytes came before anything SSL_read can still return, so they go out first. They pass
    // through followRead too and count towards the bounds.
    if (m_readAheadGiven < m_readAhead.size()) {
        const size_t given = std::min(allowed, m_readAhead.size() - m_readAheadGiven);
        std::copy_n(m_readAhead.data() + m_readAheadGiven, given, data);
        m_readAheadGiven += given;
        return followRead(size, data, given) ? ssize_t(given) : -1;
    }
    for (;;) {
        // SSL_read takes an int, hence the cap at INT_MAX.
        const int read = SSL_read(m_ssl, data, int(std::min<size_t>(allowed, INT_MAX)));
        if (read > 0) {
            return followRead(size, data, size_t(read)) ? read : -1;
        }
        // The peer closed the TLS connection in order, which is the end of the data (0) and not a
        // failure (-1).
        if (SSL_get_error(m_ssl, read) == SSL_ERROR_ZERO_RETURN) {
            return 0;
        }
        const short events = sslWait(m_ssl, read);
        // readWait is asked again on each round, so a peer that sends a little at a time cannot
        // stretch the head's deadline.
        if (events == 0 || !waitForSocket(m_fd, events, readWait())) {
            // Only chooses what to log. The read fails either way, and an ordinary time-out is not
            // logged here.
            if (m_bounds.inHead() && m_headStarted && Clock::now() >= m_headDeadline) {
                static ThrottledLog slowHeads(QStringLiteral("message heads too slow"));
                slowHeads.info(
                    [this] { return QStringLiteral("message head of %1 too slow").arg(logText(m_peerAddress)); });
            } else if (m_pace && m_pace->passed(received(m_ssl))) {
                static ThrottledLog behindPace(QStringLiteral("messages behind pace"));
                behindPace.info(
                    [this] { return QStringLiteral("message of %1 behind pace").arg(logText(m_peerAddress)); });
            }
            return -1;
        }
    }
}

bool TlsStream::followRead(size_t wanted, const char* data, size_t read)
{
    // Noted before follow, which may move the state past the head, so that the message names the
    // part that was being read.
    const bool inHead = m_bounds.inHead();
    if (!m_bounds.follow(wanted, data, read)) {
        static ThrottledLog tooLong(QStringLiteral("message heads or framing lines too long"));
        tooLong.info([this, inHead] {
            return QStringLiteral("%1 of %2 too long")
                .arg(inHead ? QStringLiteral("message head") : QStringLiteral("framing line"), logText(m_peerAddress));
        });
        return false;
    }
    // Falls once the head is complete, so that the next head on this connection gets a deadline of
    // its own.
    m_headStarted = m_headStarted && m_bounds.inHead();
    return true;
}

ssize_t TlsStream::write(const char* data, size_t size)
{
    for (;;) {
        // May send less than size, and the count returned tells the caller where to go on. After a
        // wait the call is repeated with the same buffer and length, as OpenSSL requires.
        const int written = SSL_write(m_ssl, data, int(std::min<size_t>(size, INT_MAX)));
        if (written > 0) {
            return written;
        }
        // A write may have to wait for incoming data as well; the write time-out bounds that wait
        // too.
        const short events = sslWait(m_ssl, written);
        if (events == 0 || !waitForSocket(m_fd, events, m_timeouts.writeMs)) {
            return -1;
        }
    }
}

void TlsStream::get_remote_ip_and_port(std::string& ip, int& port) const
{
    ip = m_peerAddress;
    port = m_peerPort;
}

void TlsStream::get_local_ip_and_port(std::string& ip, int& port) const
{
    sockaddr_storage local{};
    socklen_t length = sizeof(local);
    // When the call fails, ip and port keep the values the caller gave them.
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
        addressOf(local, ip, port);
    }
}
