// HelloAndClose: non-blocking connections made in turn at a fixed pace, each corked so that its hello and FIN share a
// segment.
#include "helloandclose.h"

#include "handshakeflood.h"

#include <QElapsedTimer>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {

constexpr int kConnectMs = 2000;

} // namespace

HelloAndClose::HelloAndClose(quint16 port, const QString& source, int perSecond, int count, Close close,
                             const QString& server)
    : m_port(port), m_source(source), m_server(server), m_perSecond(perSecond), m_count(count), m_close(close),
      m_hello(x25519ClientHello())
{
    m_thread = std::thread([this] { run(); });
}

HelloAndClose::~HelloAndClose()
{
    m_done = true;
    wait();
    for (const int fd : m_kept) {
        ::close(fd);
    }
}

void HelloAndClose::wait()
{
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void HelloAndClose::run()
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; !m_done && (m_count == 0 || i < m_count); ++i) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * i / m_perSecond));
        m_sent += sendOne();
    }
}

bool HelloAndClose::sendOne()
{
    const int fd = startConnection(m_port, m_source, m_server);
    if (fd < 0) {
        return false;
    }
    pollfd connecting{fd, POLLOUT, 0};
    const int one = 1;
    const bool sent = ::poll(&connecting, 1, kConnectMs) == 1 && !(connecting.revents & (POLLERR | POLLHUP)) &&
                      ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &one, sizeof(one)) == 0 &&
                      ::send(fd, m_hello.constData(), size_t(m_hello.size()), MSG_NOSIGNAL) == m_hello.size();
    if (sent && m_close == Close::WritingSide) {
        // The FIN joins the corked hello, and both leave at once.
        ::shutdown(fd, SHUT_WR);
        m_kept.push_back(fd);
        return true;
    }
    ::close(fd);
    return sent;
}

HelloAndClose::Outcome HelloAndClose::outcomeOfKept(int timeoutMs)
{
    wait();
    QElapsedTimer timer;
    timer.start();
    Outcome outcome;
    for (const int fd : m_kept) {
        pollfd closed{fd, POLLIN, 0};
        if (::poll(&closed, 1, int(std::max<qint64>(0, timeoutMs - timer.elapsed()))) != 1) {
            ++outcome.open;
            continue;
        }
        char byte = 0;
        outcome.answered += ::recv(fd, &byte, 1, MSG_DONTWAIT) > 0;
    }
    return outcome;
}
