// RequestIntake: one poll loop over the listener and the connections between their requests, with non-blocking TLS.
#include "requestintake.h"

#include "tlsstream.h"
#include "utils/logtext.h"

#include <QDebug>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// How often the loop looks whether the listener was closed while nothing happens.
constexpr int kPassMs = 500;
// How long and how much a connection ended with its body unread goes on reading what the peer still sends.
constexpr int kLingerMs = 2000;
constexpr size_t kLingerBytes = 4 * 1024 * 1024;
constexpr size_t kReadBytes = 16 * 1024;
constexpr int kAcceptsPerPass = 64;
// The read-ahead each connection may hold whatever the others hold: a head, a pairing request.
constexpr size_t kReadAheadAllowance = 64 * 1024;

// Follows a chunked body's framing to tell where the body ends and how many bytes its chunks hold.
class ChunkScan
{
public:
    // Follows the next bytes of the body.
    void follow(const char* data, size_t size)
    {
        for (size_t at = 0; at < size && m_state != State::Ended && !m_malformed;) {
            if (m_state == State::Data) {
                const size_t taken = size_t(std::min<uint64_t>(m_left, size - at));
                m_left -= taken;
                m_decoded += taken;
                at += taken;
                m_state = m_left == 0 ? State::DataEnd : State::Data;
                continue;
            }
            followFraming(data[at++]);
        }
    }
    bool ended() const { return m_state == State::Ended; }
    bool malformed() const { return m_malformed; }
    uint64_t decoded() const { return m_decoded; }

private:
    enum class State
    {
        SizeLine,
        Data,
        DataEnd,
        Trailer,
        Ended,
    };

    void followFraming(char byte)
    {
        if (byte != '\n') {
            if (m_state == State::SizeLine) {
                followSize(byte);
            }
            m_lineBytes += byte == '\r' ? 0 : 1;
            return;
        }
        switch (m_state) {
        case State::SizeLine:
            m_malformed = !m_sizeDigits;
            m_state = m_size == 0 ? State::Trailer : State::Data;
            m_left = m_size;
            break;
        case State::DataEnd:
            m_state = State::SizeLine;
            break;
        case State::Trailer:
            m_state = m_lineBytes == 0 ? State::Ended : State::Trailer;
            break;
        default:
            break;
        }
        m_lineBytes = 0;
        if (m_state == State::SizeLine) {
            m_size = 0;
            m_sizeDigits = false;
            m_sizeEnded = false;
        }
    }

    void followSize(char byte)
    {
        const char* const digits = "0123456789abcdef";
        const char* digit = byte ? std::strchr(digits, std::tolower(static_cast<unsigned char>(byte))) : nullptr;
        if (m_sizeEnded || !digit) {
            m_sizeEnded = true;
            return;
        }
        m_malformed = m_size > (UINT64_MAX >> 4);
        m_size = m_size * 16 + uint64_t(digit - digits);
        m_sizeDigits = true;
    }

    State m_state = State::SizeLine;
    uint64_t m_size = 0;
    uint64_t m_left = 0;
    uint64_t m_decoded = 0;
    size_t m_lineBytes = 0;
    bool m_sizeDigits = false;
    bool m_sizeEnded = false;
    bool m_malformed = false;
};

// The value of header name in a request's head, empty without it.
std::string headerValue(const char* head, size_t size, const char* name)
{
    const size_t nameSize = std::strlen(name);
    for (size_t line = 0; line < size;) {
        const char* end = static_cast<const char*>(std::memchr(head + line, '\n', size - line));
        const size_t lineEnd = end ? size_t(end - head) : size;
        if (lineEnd - line > nameSize && head[line + nameSize] == ':' &&
            strncasecmp(head + line, name, nameSize) == 0) {
            std::string value(head + line + nameSize + 1, lineEnd - line - nameSize - 1);
            value.erase(0, value.find_first_not_of(" \t"));
            value.erase(value.find_last_not_of(" \t\r") + 1);
            return value;
        }
        line = lineEnd + 1;
    }
    return std::string();
}

} // namespace

HeldConnection::HeldConnection(RequestIntake& owner, int socket, SSL* tls, std::string source, int sourcePort)
    : intake(owner), fd(socket), ssl(tls), address(std::move(source)), port(sourcePort), accepted(Clock::now())
{
}

HeldConnection::~HeldConnection()
{
    SSL_free(ssl);
    if (closesDescriptor) {
        ::close(fd);
    }
    intake.forget(address);
}

// A connection the loop holds, with what it read of the present request.
struct RequestIntake::Waiting
{
    enum class Stage
    {
        Handshake,
        Request,
        Head,
        Body,
        Linger,
    };

    std::shared_ptr<HeldConnection> connection;
    Stage stage = Stage::Handshake;
    Clock::time_point stageStart = Clock::now();
    short events = POLLIN;
    // Where the body starts in readAhead, and the bytes the whole request takes there.
    size_t bodyStart = 0;
    size_t requestBytes = 0;
    // The most of the body the route reads before it knows the ticket.
    size_t bodyBytes = 0;
    std::optional<ChunkScan> chunks;
    size_t lingerLeft = kLingerBytes;
};

RequestIntake::RequestIntake(SSL_CTX* context, Ready ready, BodyBytes bodyBytes)
    : m_context(context), m_ready(std::move(ready)), m_bodyBytes(std::move(bodyBytes)),
      m_wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

RequestIntake::~RequestIntake()
{
    ::close(m_wakeFd);
}

void RequestIntake::wake()
{
    const uint64_t one = 1;
    (void)!::write(m_wakeFd, &one, sizeof(one));
}

void RequestIntake::endAll()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ending = true;
    }
    wake();
}

void RequestIntake::forget(const std::string& address)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_open.find(address);
    if (found != m_open.end() && --found->second == 0) {
        m_open.erase(found);
    }
}

void RequestIntake::handBack(std::shared_ptr<HeldConnection> connection, bool lingering)
{
    auto waiting = std::make_unique<Waiting>();
    waiting->stage = lingering ? Waiting::Stage::Linger : Waiting::Stage::Request;
    waiting->connection = std::move(connection);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running || m_ending) {
            return;
        }
        m_handedBack.push_back(std::move(waiting));
    }
    wake();
}

void RequestIntake::run(const std::atomic<int>& listener, const Limits& limits)
{
    m_limits = limits;
    m_heldBytes = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = true;
        m_ending = false;
    }
    // Several connections are taken a pass: the listener must not block once it has none.
    if (const int listening = listener; listening >= 0) {
        ::fcntl(listening, F_SETFL, ::fcntl(listening, F_GETFL) | O_NONBLOCK);
    }
    std::vector<std::unique_ptr<Waiting>> held;
    std::vector<pollfd> polled;
    for (;;) {
        const int listening = listener;
        if (listening < 0) {
            break;
        }
        Clock::time_point until = Clock::now() + std::chrono::milliseconds(kPassMs);
        polled.assign({{m_wakeFd, POLLIN, 0}, {listening, POLLIN, 0}});
        for (const auto& waiting : held) {
            polled.push_back({waiting->connection->fd, mayRead(*waiting) ? waiting->events : short(0), 0});
            until = std::min(until, deadline(*waiting));
        }
        int ready = 0;
        do {
            ready = ::poll(polled.data(), polled.size(), TlsStream::millisecondsUntil(until));
        } while (ready < 0 && errno == EINTR);
        // Connections added below are taken on the next pass; the events of this one belong to the first ones.
        const size_t polledHeld = held.size();
        for (size_t i = polledHeld; i-- > 0;) {
            const short revents = polled[i + 2].revents;
            const bool timedOut = Clock::now() >= deadline(*held[i]);
            const size_t before = held[i]->connection ? held[i]->connection->readAhead.size() : 0;
            const bool goesOn =
                (revents == 0 && !timedOut) || advance(*held[i], timedOut && revents == 0 ? 0 : revents);
            m_heldBytes -= before;
            if (!goesOn) {
                held.erase(held.begin() + std::ptrdiff_t(i));
            } else {
                m_heldBytes += held[i]->connection->readAhead.size();
            }
        }
        if (polled[0].revents) {
            uint64_t count = 0;
            (void)!::read(m_wakeFd, &count, sizeof(count));
            takeHandedBack(held);
        }
        if (polled[1].revents) {
            accept(listening, held);
        }
    }
    // Closed outside the lock, which their forget takes.
    std::vector<std::unique_ptr<Waiting>> back;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = false;
        back.swap(m_handedBack);
    }
}

void RequestIntake::takeHandedBack(std::vector<std::unique_ptr<Waiting>>& held)
{
    std::vector<std::unique_ptr<Waiting>> back;
    bool ending = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        back.swap(m_handedBack);
        ending = m_ending;
    }
    if (ending) {
        held.clear();
        m_heldBytes = 0;
        return;
    }
    for (auto& waiting : back) {
        HeldConnection& connection = *waiting->connection;
        if (waiting->stage == Waiting::Stage::Linger) {
            ::shutdown(connection.fd, SHUT_WR);
        }
        if (connection.pace) {
            connection.pace->start(TlsStream::received(connection.ssl));
        }
        // The next request may have come whole with the last one.
        if (waiting->stage == Waiting::Stage::Linger || readRequest(*waiting)) {
            m_heldBytes += connection.readAhead.size();
            held.push_back(std::move(waiting));
        }
    }
}

void RequestIntake::accept(int listener, std::vector<std::unique_ptr<Waiting>>& held)
{
    for (int i = 0; i < kAcceptsPerPass; ++i) {
        sockaddr_storage peer{};
        socklen_t length = sizeof(peer);
        const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            // Out of descriptors, the listener stays readable: the connections being served free some meanwhile.
            if (errno == EMFILE || errno == ENFILE) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return;
        }
        std::string address;
        int port = 0;
        TlsStream::addressOf(peer, address, port);
        const bool fromPhone = m_isPhone && m_isPhone(address);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            int& open = m_open[address];
            if (m_ending || (!fromPhone && open >= m_limits.perAddress)) {
                if (open == 0) {
                    m_open.erase(address);
                }
                ::close(fd);
                continue;
            }
            ++open;
        }
        SSL* ssl = SSL_new(m_context);
        auto waiting = std::make_unique<Waiting>();
        if (!ssl || SSL_set_fd(ssl, fd) != 1) {
            SSL_free(ssl);
            ::close(fd);
            forget(address);
            continue;
        }
        waiting->connection = std::make_shared<HeldConnection>(*this, fd, ssl, address, port);
        waiting->connection->pace.emplace(ArrivalPace::fromSettings());
        waiting->connection->pace->start(0);
        held.push_back(std::move(waiting));
    }
}

bool RequestIntake::mayRead(const Waiting& waiting) const
{
    const size_t holds = waiting.connection->readAhead.size();
    return waiting.stage != Waiting::Stage::Body || holds < kReadAheadAllowance ||
           m_heldBytes + kReadBytes <= m_limits.readAheadBytes;
}

RequestIntake::Clock::time_point RequestIntake::deadline(const Waiting& waiting) const
{
    const HeldConnection& connection = *waiting.connection;
    Clock::time_point until;
    switch (waiting.stage) {
    case Waiting::Stage::Handshake:
        until = waiting.stageStart + std::chrono::milliseconds(m_limits.handshakeMs);
        break;
    case Waiting::Stage::Request:
        until = waiting.stageStart +
                std::chrono::milliseconds(connection.served == 0 ? m_limits.headMs : m_limits.keepAliveMs);
        break;
    case Waiting::Stage::Head:
        until = waiting.stageStart + std::chrono::milliseconds(m_limits.headMs);
        break;
    case Waiting::Stage::Body:
        until = Clock::time_point::max();
        break;
    case Waiting::Stage::Linger:
        until = waiting.stageStart + std::chrono::milliseconds(kLingerMs);
        break;
    }
    if (connection.verified) {
        return until;
    }
    if (waiting.stage != Waiting::Stage::Linger) {
        until = std::min(until, connection.accepted + std::chrono::milliseconds(m_limits.unverifiedMs));
    }
    return std::min(until, connection.pace->deadline(TlsStream::received(connection.ssl)));
}

bool RequestIntake::advance(Waiting& waiting, short revents)
{
    HeldConnection& connection = *waiting.connection;
    if (revents == 0) {
        if (!connection.verified && connection.pace->passed(TlsStream::received(connection.ssl))) {
            qInfo().noquote() << "connection of" << logText(connection.address) << "behind pace";
        }
        return false;
    }
    if (waiting.stage == Waiting::Stage::Linger) {
        return linger(waiting);
    }
    if (waiting.stage == Waiting::Stage::Handshake) {
        const int result = SSL_accept(connection.ssl);
        if (result != 1) {
            waiting.events = TlsStream::sslWait(connection.ssl, result);
            return waiting.events != 0;
        }
        waiting.stage = Waiting::Stage::Request;
        waiting.stageStart = Clock::now();
    }
    return readRequest(waiting);
}

bool RequestIntake::readRequest(Waiting& waiting)
{
    HeldConnection& connection = *waiting.connection;
    MappedString& bytes = connection.readAhead;
    char block[kReadBytes];
    for (;;) {
        if (waiting.stage == Waiting::Stage::Request && !bytes.empty()) {
            waiting.stage = Waiting::Stage::Head;
            waiting.stageStart = Clock::now();
        }
        if (waiting.stage == Waiting::Stage::Head) {
            const size_t end = bytes.find("\r\n\r\n");
            if (end == MappedString::npos) {
                // The library finds a head past its bound as a handler thread reads it.
                if (bytes.size() >= m_limits.headBytes) {
                    return handOn(waiting);
                }
            } else if (!takeHead(waiting, end)) {
                return false;
            }
        }
        if (waiting.stage == Waiting::Stage::Body) {
            if (waiting.chunks) {
                if (waiting.chunks->ended() || waiting.chunks->malformed() ||
                    waiting.chunks->decoded() > waiting.bodyBytes) {
                    return handOn(waiting);
                }
                // A body mostly of framing would leave a handler thread to wait for the rest of it.
                if (bytes.size() - waiting.bodyStart > 2 * waiting.bodyBytes + kReadBytes) {
                    qInfo().noquote() << "chunked body of" << logText(connection.address) << "mostly framing";
                    return false;
                }
            } else if (bytes.size() >= waiting.requestBytes) {
                return handOn(waiting);
            }
        }
        // What was read counts once the pass is over: one pass reads a little past the room at most.
        if (!mayRead(waiting)) {
            return true;
        }
        const int read = SSL_read(connection.ssl, block, int(sizeof(block)));
        if (read <= 0) {
            waiting.events = TlsStream::sslWait(connection.ssl, read);
            return waiting.events != 0;
        }
        const size_t before = bytes.size();
        bytes.append(block, size_t(read));
        if (waiting.chunks && before >= waiting.bodyStart) {
            waiting.chunks->follow(block, size_t(read));
        }
    }
}

bool RequestIntake::takeHead(Waiting& waiting, size_t headEnd)
{
    const MappedString& bytes = waiting.connection->readAhead;
    waiting.bodyStart = headEnd + 4;
    // A verified connection reads its body on its thread; so does a route that knows the ticket first.
    if (waiting.connection->verified) {
        return handOn(waiting);
    }
    const size_t methodEnd = std::min(bytes.find(' '), headEnd);
    const size_t pathEnd = std::min(bytes.find_first_of(" ?", methodEnd + 1), headEnd);
    waiting.bodyBytes = methodEnd < pathEnd
                            ? m_bodyBytes(std::string(bytes.data(), methodEnd),
                                          std::string(bytes.data() + methodEnd + 1, pathEnd - methodEnd - 1))
                            : 0;
    const std::string length = headerValue(bytes.data(), headEnd, "Content-Length");
    const bool chunked = !headerValue(bytes.data(), headEnd, "Transfer-Encoding").empty();
    const uint64_t announced = length.empty() ? 0 : std::strtoull(length.c_str(), nullptr, 10);
    // A body past the route's bound is refused unread.
    if (waiting.bodyBytes == 0 || (!chunked && (announced == 0 || announced > waiting.bodyBytes))) {
        return handOn(waiting);
    }
    waiting.stage = Waiting::Stage::Body;
    waiting.requestBytes = chunked ? 0 : waiting.bodyStart + size_t(announced);
    if (chunked) {
        waiting.chunks.emplace();
        waiting.chunks->follow(bytes.data() + waiting.bodyStart, bytes.size() - waiting.bodyStart);
    }
    return true;
}

bool RequestIntake::handOn(Waiting& waiting)
{
    const std::shared_ptr<HeldConnection> connection = std::move(waiting.connection);
    if (!m_ready(connection)) {
        connection->closesDescriptor = true;
    }
    return false;
}

bool RequestIntake::linger(Waiting& waiting)
{
    HeldConnection& connection = *waiting.connection;
    char dropped[kReadBytes];
    while (waiting.lingerLeft > 0) {
        const ssize_t read = ::read(connection.fd, dropped, std::min(waiting.lingerLeft, sizeof(dropped)));
        if (read < 0 && (errno == EAGAIN || errno == EINTR)) {
            return true;
        }
        if (read <= 0) {
            return false;
        }
        waiting.lingerLeft -= size_t(read);
    }
    return false;
}
