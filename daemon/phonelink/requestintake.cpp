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
#include <iterator>
#include <malloc.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// How often the loop looks whether the listener was closed while nothing happens.
constexpr int kPassMs = 500;
// How soon a handshake that waits for its address's turn is tried again, as its tokens grow back.
constexpr int kHandshakeRetryMs = 20;
// Full handshakes one loop makes a pass: a pass stays short, and the connections it holds are read often.
constexpr int kHandshakesPerPass = 4;
// Connections whose TLS one loop starts a pass, for the same reason: on a busy machine, starting one can take ms.
constexpr int kTlsStartsPerPass = 32;

// The full handshakes this loop may still start in its present pass.
thread_local int handshakesLeftInPass = 0;
// How long and how much a connection ended with its body unread goes on reading what the peer still sends.
constexpr int kLingerMs = 2000;
constexpr size_t kLingerBytes = 4 * 1024 * 1024;
constexpr size_t kReadBytes = 16 * 1024;
// Accepting costs little, and a connection left in the listener's queue waits behind every other one there, where
// its time counts against it: the loop takes all that came, and the limits close those past them at once.
constexpr int kAcceptsPerPass = 4096;
// TLS records read from one connection a pass: a peer of tiny records takes its turn as others do.
constexpr int kReadsPerPass = 64;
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

// Where the head ends ("\r\n\r\n") in bytes, searched from where the last search stopped; npos while it has not
// come.
size_t headEnd(const MappedString& bytes, size_t& searched)
{
    const size_t from = searched > 3 ? searched - 3 : 0;
    const size_t end = bytes.find("\r\n\r\n", from);
    searched = bytes.size();
    return end;
}

// The most a TLS record may announce; a first record past it is left to the TLS library to refuse.
constexpr size_t kRecordBytes = 5 + 16384 + 2048;

// Whether the peer's first TLS record (its ClientHello) is in the socket whole, looked at without reading it; until
// then the socket wakes the loop only once it is, and the connection holds no TLS buffers.
bool firstRecordCame(int fd)
{
    unsigned char header[5];
    const ssize_t peeked = ::recv(fd, header, sizeof(header), MSG_PEEK);
    if (peeked < 0 && (errno == EAGAIN || errno == EINTR)) {
        return false;
    }
    size_t wanted = sizeof(header);
    if (peeked == ssize_t(sizeof(header))) {
        wanted += size_t(header[3]) << 8 | header[4];
    }
    int available = 0;
    if (peeked <= 0 || wanted > kRecordBytes || ::ioctl(fd, FIONREAD, &available) != 0 || size_t(available) >= wanted) {
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &one, sizeof(one));
        return true;
    }
    const int lowWater = int(wanted);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &lowWater, sizeof(lowWater));
    return false;
}

// Whether the peer of a connection not yet read closed its side already: it can finish no handshake, and takes no
// place in its address's line.
bool peerClosed(int fd)
{
    pollfd polled{fd, POLLRDHUP, 0};
    return ::poll(&polled, 1, 0) == 1 && (polled.revents & (POLLRDHUP | POLLERR | POLLHUP));
}

// While the intake holds a connection, which mostly waits, its TLS buffers go once empty. A handler thread keeps
// them: reading a body, it would free and take them again for each record, and its arena would keep the pieces.
void holdsNoBuffers(SSL* ssl, bool held)
{
    if (held) {
        SSL_set_mode(ssl, SSL_MODE_RELEASE_BUFFERS);
    } else {
        SSL_clear_mode(ssl, SSL_MODE_RELEASE_BUFFERS);
    }
}

// Connections that end before the intake gives back to the system what their TLS state freed, once few are left of
// the most there were: a quarter at most, and a second at least since the last time.
constexpr size_t kTrimAfterConnections = 256;
constexpr size_t kTrimWhenLeftOf = 4;
constexpr auto kTrimInterval = std::chrono::seconds(1);

// The reply to a request that the intake refuses, which ends the connection.
std::string refusal(int status)
{
    const char* reason = status == 501 ? "Not Implemented" : "Bad Request";
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// The status that refuses a request's transfer codings as HTTP asks, 0 when the intake may frame it: chunked alone is
// understood; chunked before another coding leaves the body's end unknown (400); any other coding is not
// implemented (501).
int codingRefusal(const std::string& codings)
{
    if (codings.empty()) {
        return 0;
    }
    std::vector<std::string> names;
    for (size_t start = 0; start <= codings.size();) {
        const size_t end = std::min(codings.find(',', start), codings.size());
        std::string name = codings.substr(start, end - start);
        name.erase(0, name.find_first_not_of(" \t"));
        name.erase(name.find_last_not_of(" \t") + 1);
        names.push_back(name);
        start = end + 1;
    }
    const auto chunked = [](const std::string& name) { return strcasecmp(name.c_str(), "chunked") == 0; };
    if (names.size() == 1 && chunked(names.front())) {
        return 0;
    }
    return !chunked(names.back()) && std::any_of(names.begin(), names.end(), chunked) ? 400 : 501;
}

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

HeldConnection::HeldConnection(RequestIntake& owner, int socket, std::string source, int sourcePort)
    : intake(owner), fd(socket), address(std::move(source)), port(sourcePort), accepted(Clock::now())
{
    intake.opened();
}

HeldConnection::~HeldConnection()
{
    // The peer learns of the end before its address's share has room again for another of its connections.
    if (closesDescriptor) {
        ::shutdown(fd, SHUT_RDWR);
    }
    // Forgotten before the descriptor closes: no other thread reaches the connection once it does.
    intake.closed(*this);
    SSL_free(ssl);
    if (closesDescriptor) {
        ::close(fd);
    }
}

void HeldConnection::keepWaiting(Clock::time_point since)
{
    if (!keptSince) {
        keptSince = since;
    }
}

void HeldConnection::resumeWaiting(Clock::time_point at)
{
    if (!keptSince) {
        return;
    }
    const Clock::duration kept = std::max(Clock::duration::zero(), at - *keptSince);
    keptWaiting += kept;
    keptSince.reset();
    if (pace) {
        pace->shift(kept);
    }
}

uint64_t HeldConnection::received() const
{
    return ssl ? TlsStream::received(ssl) : 0;
}

HeldConnection::Clock::time_point HeldConnection::unverifiedDeadline(int unverifiedMs) const
{
    return accepted + keptWaiting + std::chrono::milliseconds(unverifiedMs);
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

    Waiting(std::shared_ptr<HeldConnection> held, Stage first) : connection(std::move(held)) { startStage(first); }
    ~Waiting()
    {
        if (lineOwner) {
            lineOwner->unline(*this);
        }
    }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;

    // The stage's deadlines count from now, without the time the server keeps the connection from now on.
    void startStage(Stage next)
    {
        stage = next;
        stageStart = Clock::now();
        keptAtStageStart = connection->keptWaiting;
    }
    // Whether the handshake waits on the server, not the peer: lined, for a turn, room or a place, or its first
    // step. A peer that closed by then can never finish it.
    bool handshakeAwaitsServer() const { return stage == Stage::Handshake && (handshakeWaits || !flightWritten); }
    // Whether the peer's close is looked for while the body waits for read-ahead room.
    bool closeAwaited(bool reading) const { return stage == Stage::Body && !reading; }
    // When the stage would have started had the server not kept the connection waiting since it did.
    Clock::time_point stageStartOnPeersTime() const
    {
        return stageStart + (connection->keptWaiting - keptAtStageStart);
    }

    std::shared_ptr<HeldConnection> connection;
    Stage stage = Stage::Handshake;
    Clock::time_point stageStart;
    Clock::duration keptAtStageStart{};
    short events = POLLIN;
    // A pass looked whether the peer's ClientHello came whole; it did; the full handshake waits for its address's
    // turn, room or a place.
    bool helloLooked = false;
    bool helloCame = false;
    bool handshakeWaits = false;
    // The server's flight of the handshake went out: from then on the peer answers it, and may half-close after its
    // request.
    bool flightWritten = false;
    // How far the search for the head's end went.
    size_t headSearched = 0;
    // Where the body starts in readAhead, and the bytes the whole request takes there.
    size_t bodyStart = 0;
    size_t requestBytes = 0;
    // The most of the body the route reads before it knows the ticket.
    size_t bodyBytes = 0;
    std::optional<ChunkScan> chunks;
    size_t lingerLeft = kLingerBytes;
    // Set while the connection waits in its address's line, past the share: where, and whether for room.
    RequestIntake* lineOwner = nullptr;
    std::map<std::string, Line>::iterator lineOf;
    std::list<Waiting*>::iterator lineEntry;
    bool awaitsRoom = false;
    // A newer connection of the full line took its place: the loop closes it.
    bool evicted = false;
    // The peer closed its side while its body waited for room: what it sent is all in its socket, within the
    // route's bound, and is read at once, room or not. A whole request is served, any other dropped.
    bool closedInBody = false;
};

// What is given to one loop from other threads, and the descriptor that wakes it for it.
struct RequestIntake::Inbox
{
    Inbox() : wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Inbox() { ::close(wakeFd); }
    Inbox(const Inbox&) = delete;
    Inbox& operator=(const Inbox&) = delete;

    const int wakeFd;
    std::vector<std::unique_ptr<Waiting>> accepted;
    std::vector<std::unique_ptr<Waiting>> handedBack;
};

RequestIntake::RequestIntake(SSL_CTX* context, Ready ready, BodyBytes bodyBytes)
    : m_context(context), m_ready(std::move(ready)), m_bodyBytes(std::move(bodyBytes)),
      m_admission([this](size_t loop) {
          std::lock_guard<std::mutex> lock(m_mutex);
          wake(loop);
      })
{
    if (m_context) {
        SSL_CTX_set_client_hello_cb(m_context, &RequestIntake::onClientHello, this);
        SSL_CTX_set_cert_cb(m_context, &RequestIntake::onCertificate, this);
        SSL_CTX_set_session_ticket_cb(m_context, &RequestIntake::onNewTicket, &RequestIntake::onTicket, this);
    }
}

RequestIntake::~RequestIntake() = default;

void RequestIntake::setTicketCheck(std::string header, std::function<bool(const std::string&)> showsTicket)
{
    m_ticketHeader = std::move(header);
    m_showsTicket = std::move(showsTicket);
}

void RequestIntake::wake(size_t loop)
{
    if (loop < m_inboxes.size()) {
        const uint64_t one = 1;
        (void)!::write(m_inboxes[loop]->wakeFd, &one, sizeof(one));
    }
}

void RequestIntake::wakeAll()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (size_t loop = 0; loop < m_inboxes.size(); ++loop) {
        wake(loop);
    }
}

void RequestIntake::endAll()
{
    m_ending = true;
    wakeAll();
}

void RequestIntake::opened()
{
    ++m_alive;
}

void RequestIntake::closed(HeldConnection& connection)
{
    m_admission.forget(connection.admission);
    --m_alive;
    ++m_endedSinceTrim;
}

void RequestIntake::provePhone(HeldConnection& connection)
{
    m_admission.forget(connection.admission);
    if (connection.phone) {
        return;
    }
    connection.phone = true;
    // The tickets it got with its handshake were issued before it showed the phone's ticket. The new one goes out
    // now, from the intake: made on a handler thread with its reply, it kept MiBs of that thread's arena after a
    // burst of large bodies.
    SSL_new_session_ticket(connection.ssl);
    SSL_do_handshake(connection.ssl);
    ERR_clear_error();
}

bool RequestIntake::mayStartFullHandshake(HeldConnection& connection)
{
    AdmissionHold& hold = connection.admission;
    if (hold.handshakeUnderWay) {
        return true;
    }
    // Past the pass's handshakes, the connection keeps its place until the next pass.
    if (handshakesLeftInPass <= 0) {
        m_admission.queueFullHandshake(hold);
        return false;
    }
    if (!m_admission.admitFullHandshake(hold)) {
        return false;
    }
    --handshakesLeftInPass;
    return true;
}

void RequestIntake::finishHandshake(HeldConnection& connection)
{
    m_admission.handshakeFinished(connection.admission);
    // Resumed, the peer showed it holds the session's secret: only the phone's connections were given sessions
    // that carry the mark.
    if (SSL_session_reused(connection.ssl) && marksPhone(SSL_get_session(connection.ssl))) {
        connection.phone = true;
        m_admission.forget(connection.admission);
    }
}

void RequestIntake::line(Waiting& waiting)
{
    const std::string& address = waiting.connection->address;
    const auto lined = m_lines.find(address);
    const auto size = [](const Line& line) { return line.helloAwaited.size() + line.roomAwaited.size(); };
    if (lined != m_lines.end() && size(lined->second) >= size_t(std::max(1, m_limits.linedPerAddress))) {
        evictOldest(lined->second);
    } else if (m_lined >= size_t(std::max(1, m_limits.lined))) {
        // The address that lines most gives way.
        evictOldest(std::max_element(m_lines.begin(), m_lines.end(), [&size](const auto& a, const auto& b) {
                        return size(a.second) < size(b.second);
                    })->second);
    }
    waiting.lineOf = m_lines.try_emplace(address).first;
    std::list<Waiting*>& helloAwaited = waiting.lineOf->second.helloAwaited;
    waiting.lineEntry = helloAwaited.insert(helloAwaited.end(), &waiting);
    waiting.lineOwner = this;
    ++m_lined;
}

void RequestIntake::evictOldest(Line& line)
{
    // A connection whose hello a pass found not whole gives way first, then one whose hello no pass looked at yet,
    // then one whose hello came: one that sent it may be the phone's first, and a burst of new connections, lined
    // before a pass looked at any, takes the place of none of them.
    const auto looked = std::find_if(line.helloAwaited.begin(), line.helloAwaited.end(),
                                     [](const Waiting* waiting) { return waiting->helloLooked; });
    Waiting& oldest = looked != line.helloAwaited.end() ? **looked
                      : line.helloAwaited.empty()       ? *line.roomAwaited.front()
                                                        : *line.helloAwaited.front();
    oldest.evicted = true;
    unline(oldest);
}

void RequestIntake::unline(Waiting& waiting)
{
    if (!waiting.lineOwner) {
        return;
    }
    Line& line = waiting.lineOf->second;
    (waiting.awaitsRoom ? line.roomAwaited : line.helloAwaited).erase(waiting.lineEntry);
    waiting.lineOwner = nullptr;
    waiting.awaitsRoom = false;
    --m_lined;
    if (line.helloAwaited.empty() && line.roomAwaited.empty()) {
        m_lines.erase(waiting.lineOf);
    }
}

void RequestIntake::followLine(Waiting& waiting)
{
    if (!waiting.lineOwner) {
        return;
    }
    const HeldConnection& connection = *waiting.connection;
    if (connection.admission.counted || connection.admission.markedResumption || connection.phone) {
        unline(waiting);
    } else if (waiting.helloCame && !waiting.awaitsRoom) {
        Line& line = waiting.lineOf->second;
        line.roomAwaited.splice(line.roomAwaited.end(), line.helloAwaited, waiting.lineEntry);
        waiting.awaitsRoom = true;
    }
}

bool RequestIntake::handBack(std::shared_ptr<HeldConnection> connection, bool lingering)
{
    const size_t loop = connection->admission.loop;
    auto waiting =
        std::make_unique<Waiting>(std::move(connection), lingering ? Waiting::Stage::Linger : Waiting::Stage::Request);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running || m_ending) {
            return false;
        }
        m_inboxes[loop]->handedBack.push_back(std::move(waiting));
        wake(loop);
    }
    return true;
}

int RequestIntake::onClientHello(SSL* ssl, int*, void* intake)
{
    auto* connection = static_cast<HeldConnection*>(SSL_get_app_data(ssl));
    auto* self = static_cast<RequestIntake*>(intake);
    // A hello that offers to resume a session costs no signature: it needs no turn, only a place in its address's
    // allowance or room in the share, for which it waits in order. onTicket tells whether it resumes, and
    // onCertificate makes it wait for room and its turn should it not.
    const unsigned char* extension = nullptr;
    size_t size = 0;
    const bool resumes =
        SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_psk, &extension, &size) == 1 ||
        (SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_session_ticket, &extension, &size) == 1 && size > 0);
    if (!connection) {
        return SSL_CLIENT_HELLO_SUCCESS;
    }
    const bool mayGoOn =
        resumes ? self->m_admission.admitOffer(connection->admission) : self->mayStartFullHandshake(*connection);
    return mayGoOn ? SSL_CLIENT_HELLO_SUCCESS : SSL_CLIENT_HELLO_RETRY;
}

int RequestIntake::onCertificate(SSL* ssl, void* intake)
{
    // A full handshake whose hello offered to resume takes its turn here, where it can wait for it.
    auto* connection = static_cast<HeldConnection*>(SSL_get_app_data(ssl));
    return !connection || static_cast<RequestIntake*>(intake)->mayStartFullHandshake(*connection) ? 1 : -1;
}

int RequestIntake::onNewTicket(SSL* ssl, void* intake)
{
    const auto* connection = static_cast<const HeldConnection*>(SSL_get_app_data(ssl));
    const auto* self = static_cast<const RequestIntake*>(intake);
    // Every ticket says anew whether its connection is the phone's: one proven so, or one whose handshake resumed a
    // session that carries the mark, whose new ticket holds the same secret. A full handshake, whatever its hello
    // offered, earns no mark.
    SSL_SESSION* const session = SSL_get_session(ssl);
    const bool phone = connection && (connection->phone || (SSL_session_reused(ssl) && self->marksPhone(session)));
    const std::string mark = phone && self->m_phoneMark ? self->m_phoneMark() : std::string();
    return SSL_SESSION_set1_ticket_appdata(session, mark.data(), mark.size());
}

bool RequestIntake::marksPhone(SSL_SESSION* session) const
{
    void* data = nullptr;
    size_t size = 0;
    if (!m_phoneMark || SSL_SESSION_get0_ticket_appdata(session, &data, &size) != 1 || size == 0) {
        return false;
    }
    const std::string mark = m_phoneMark();
    return mark.size() == size && CRYPTO_memcmp(mark.data(), data, size) == 0;
}

SSL_TICKET_RETURN RequestIntake::onTicket(SSL* ssl, SSL_SESSION* session, const unsigned char*, size_t,
                                          SSL_TICKET_STATUS status, void* intake)
{
    auto* connection = static_cast<HeldConnection*>(SSL_get_app_data(ssl));
    auto* self = static_cast<RequestIntake*>(intake);
    if (status == SSL_TICKET_FATAL_ERR_MALLOC || status == SSL_TICKET_FATAL_ERR_OTHER) {
        return SSL_TICKET_RETURN_ABORT;
    }
    const bool resumes = status == SSL_TICKET_SUCCESS || status == SSL_TICKET_SUCCESS_RENEW;
    // The ticket's bytes travel in clear in every hello that offers it: its mark proves nothing until the handshake
    // finished resumed, and the offer holds only its place in its address's small allowance meanwhile. Another
    // session needs room in the share. The session may still be refused (another protocol version, another hash):
    // the handshake then goes on in full, as any host's.
    const bool placed = resumes && connection && connection->admission.markedResumption && self->marksPhone(session);
    if (resumes && (!connection || placed || self->m_admission.admitResumption(connection->admission))) {
        return status == SSL_TICKET_SUCCESS ? SSL_TICKET_RETURN_USE : SSL_TICKET_RETURN_USE_RENEW;
    }
    // Without room in its share, or without a ticket that resumes, the handshake goes on in full: onCertificate
    // makes it wait for room and its turn.
    return SSL_TICKET_RETURN_IGNORE_RENEW;
}

void RequestIntake::run(const std::atomic<int>& listener, const Limits& limits)
{
    m_limits = limits;
    m_heldBytes = 0;
    m_ending = false;
    m_admission.reset({limits.perAddress, limits.handshakesPerAddress, limits.handshakesPerSecond,
                       limits.markedResumptionsPerAddress});
    m_peakAlive = m_alive;
    m_endedSinceTrim = 0;
    m_lastTrim = Clock::now();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = true;
        while (m_inboxes.size() < size_t(limits.loops)) {
            m_inboxes.push_back(std::make_unique<Inbox>());
        }
    }
    m_nextLoop = 0;
    // Several connections are taken a pass: the listener must not block once it has none.
    if (const int listening = listener; listening >= 0) {
        ::fcntl(listening, F_SETFL, ::fcntl(listening, F_GETFL) | O_NONBLOCK);
    }
    std::vector<std::thread> others;
    for (int i = 1; i < limits.loops; ++i) {
        others.emplace_back([this, &listener, i] { loop(listener, size_t(i)); });
    }
    loop(listener, 0);
    // The others do not watch the listener: they learn of its end from their wake.
    wakeAll();
    for (std::thread& other : others) {
        other.join();
    }
    // Closed outside the lock, which their forget takes.
    std::vector<std::unique_ptr<Waiting>> left;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = false;
        for (const auto& inbox : m_inboxes) {
            std::move(inbox->accepted.begin(), inbox->accepted.end(), std::back_inserter(left));
            std::move(inbox->handedBack.begin(), inbox->handedBack.end(), std::back_inserter(left));
            inbox->accepted.clear();
            inbox->handedBack.clear();
        }
    }
}

void RequestIntake::loop(const std::atomic<int>& listener, size_t index)
{
    const int wakeFd = m_inboxes[index]->wakeFd;
    std::vector<std::unique_ptr<Waiting>> held;
    std::vector<pollfd> polled;
    Clock::time_point polledAt = Clock::now();
    for (;;) {
        const int listening = listener;
        if (listening < 0) {
            break;
        }
        if (m_ending) {
            for (const auto& waiting : held) {
                m_heldBytes -= waiting->connection->readAhead.size();
            }
            held.clear();
        }
        const Clock::time_point now = Clock::now();
        Clock::time_point until = now + std::chrono::milliseconds(kPassMs);
        // Only the first loop watches the listener, so that a connection that comes wakes one loop.
        polled.assign({{wakeFd, POLLIN, 0}, {index == 0 ? listening : -1, POLLIN, 0}});
        for (const auto& waiting : held) {
            HeldConnection& connection = *waiting->connection;
            const bool reading = !waiting->handshakeWaits && mayRead(*waiting);
            if (reading) {
                // The last pass, since its poll returned, was the server's time, whatever came meanwhile.
                connection.keepWaiting(polledAt);
                connection.resumeWaiting(now);
            } else {
                connection.keepWaiting(now);
            }
            // A handshake that waits on the server, or a body that waits for room, learns of its peer's close at
            // once, whatever else it waits for.
            const short closeSeen = waiting->handshakeAwaitsServer() || waiting->closeAwaited(reading) ? POLLRDHUP : 0;
            polled.push_back({connection.fd, short((reading ? waiting->events : 0) | closeSeen), 0});
            until = std::min(until, waiting->handshakeWaits ? now + std::chrono::milliseconds(kHandshakeRetryMs)
                                                            : deadline(*waiting));
        }
        int ready = 0;
        do {
            ready = ::poll(polled.data(), polled.size(), TlsStream::millisecondsUntil(until));
        } while (ready < 0 && errno == EINTR);
        polledAt = Clock::now();
        // Connections added below are taken on the next pass; the events of this one belong to the first ones.
        handshakesLeftInPass = kHandshakesPerPass;
        for (const size_t i : passOrder(held, polled)) {
            const size_t before = held[i]->connection->readAhead.size();
            if (!step(*held[i], polled[i + 2].revents, polledAt)) {
                m_heldBytes -= before;
                held[i].reset();
            } else {
                m_heldBytes += held[i]->connection->readAhead.size() - before;
                followLine(*held[i]);
            }
        }
        if (polled[0].revents) {
            uint64_t count = 0;
            (void)!::read(wakeFd, &count, sizeof(count));
        }
        takeInbox(index, held);
        if (polled[1].revents) {
            accept(listening, held);
        }
        if (index == 0) {
            trimAfterFlood();
        }
        held.erase(
            std::remove_if(held.begin(), held.end(), [](const auto& waiting) { return !waiting || waiting->evicted; }),
            held.end());
    }
    for (const auto& waiting : held) {
        m_heldBytes -= waiting->connection->readAhead.size();
    }
}

std::vector<size_t> RequestIntake::passOrder(const std::vector<std::unique_ptr<Waiting>>& held,
                                             const std::vector<pollfd>& polled)
{
    std::vector<size_t> order;
    std::vector<size_t> handshakeIndices;
    std::vector<IntakeAdmission::Candidate> candidates;
    for (size_t i = 0; i < held.size(); ++i) {
        const Waiting& waiting = *held[i];
        // Dropping a connection whose peer left costs nothing, and frees what it held at once.
        if (peerLeft(waiting, polled[i + 2].revents)) {
            order.push_back(i);
        } else if (waiting.stage == Waiting::Stage::Handshake && waiting.helloCame &&
                   (waiting.handshakeWaits || polled[i + 2].revents)) {
            handshakeIndices.push_back(i);
            candidates.push_back({&waiting.connection->admission, false, {}});
        } else {
            order.push_back(i);
        }
    }
    // One lock for the pass's candidates: the loops share it with each other and the handler threads.
    m_admission.judge(candidates);
    std::vector<std::pair<std::pair<int, double>, size_t>> handshakes;
    for (size_t c = 0; c < candidates.size(); ++c) {
        const size_t i = handshakeIndices[c];
        // A handshake that waits for its turn is tried again once it came.
        if (candidates[c].mayGoNow || polled[i + 2].revents) {
            handshakes.emplace_back(candidates[c].rank, i);
        }
    }
    std::stable_sort(handshakes.begin(), handshakes.end());
    // Of the handshakes whose turn came, only the pass's share is tried: the pass stays short however many wait.
    int waitingTried = 0;
    int tlsStarts = 0;
    for (const auto& handshake : handshakes) {
        const size_t i = handshake.second;
        if (held[i]->handshakeWaits && polled[i + 2].revents == 0 && ++waitingTried > kHandshakesPerPass) {
            continue;
        }
        // Left ready, it is taken in a later pass; the time until then is the server's.
        if (!held[i]->connection->ssl && ++tlsStarts > kTlsStartsPerPass) {
            continue;
        }
        order.push_back(i);
    }
    return order;
}

void RequestIntake::trimAfterFlood()
{
    const size_t alive = m_alive;
    m_peakAlive = std::max(m_peakAlive, alive);
    const Clock::time_point now = Clock::now();
    if (m_endedSinceTrim < kTrimAfterConnections || alive * kTrimWhenLeftOf > m_peakAlive ||
        now - m_lastTrim < kTrimInterval) {
        return;
    }
    malloc_trim(0);
    m_endedSinceTrim = 0;
    m_peakAlive = alive;
    m_lastTrim = now;
}

bool RequestIntake::peerLeft(const Waiting& waiting, short revents)
{
    const bool vanished = revents & (POLLERR | POLLHUP | POLLNVAL);
    // A peer that vanished while the server did not read it has nothing more to say; one that closed before the
    // server's flight went out can never finish its handshake, which the server does not start for it. One that
    // closed while its body waited for room is read to its end.
    return (vanished && waiting.connection->keptSince) ||
           (waiting.handshakeAwaitsServer() && (vanished || (revents & POLLRDHUP)));
}

bool RequestIntake::step(Waiting& waiting, short revents, Clock::time_point polledAt)
{
    HeldConnection& connection = *waiting.connection;
    if (peerLeft(waiting, revents)) {
        return false;
    }
    if ((revents & POLLRDHUP) && waiting.stage == Waiting::Stage::Body) {
        waiting.closedInBody = true;
    }
    if (waiting.handshakeWaits) {
        return advance(waiting, POLLIN);
    }
    const uint64_t receivedBefore = connection.received();
    if (revents != 0 && !advance(waiting, revents)) {
        return false;
    }
    // A connection ends at its deadline whatever events it has, judged by what it sent by then.
    if (polledAt < deadline(waiting)) {
        return true;
    }
    // What it sent waited to be read: the server was late, not the peer, whose stretch starts again.
    if (!connection.verified && connection.received() > receivedBefore) {
        connection.pace->start(connection.received());
        if (polledAt < deadline(waiting)) {
            return true;
        }
    }
    if (!connection.verified && polledAt >= connection.pace->deadline(connection.received())) {
        m_behindPaceLog.info(
            [&connection] { return QStringLiteral("connection of %1 behind pace").arg(logText(connection.address)); });
    }
    return false;
}

void RequestIntake::takeInbox(size_t index, std::vector<std::unique_ptr<Waiting>>& held)
{
    std::vector<std::unique_ptr<Waiting>> accepted;
    std::vector<std::unique_ptr<Waiting>> back;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        accepted.swap(m_inboxes[index]->accepted);
        back.swap(m_inboxes[index]->handedBack);
    }
    if (m_ending) {
        return;
    }
    std::move(accepted.begin(), accepted.end(), std::back_inserter(held));
    for (auto& waiting : back) {
        HeldConnection& connection = *waiting->connection;
        holdsNoBuffers(connection.ssl, true);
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
    std::vector<std::unique_ptr<Waiting>> accepted;
    for (int i = 0; i < kAcceptsPerPass; ++i) {
        sockaddr_storage peer{};
        socklen_t length = sizeof(peer);
        const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            // Out of descriptors, the listener stays readable: the connections being served free some meanwhile.
            if (errno == EMFILE || errno == ENFILE) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            break;
        }
        std::string address;
        int port = 0;
        TlsStream::addressOf(peer, address, port);
        if (m_ending || peerClosed(fd)) {
            ::close(fd);
            continue;
        }
        auto waiting = std::make_unique<Waiting>(std::make_shared<HeldConnection>(*this, fd, address, port),
                                                 Waiting::Stage::Handshake);
        HeldConnection& connection = *waiting->connection;
        connection.pace.emplace(ArrivalPace::fromSettings());
        connection.pace->start(0);
        if (!m_admission.arrive(connection.admission)) {
            // Its hello may have come with it: a connection that sent it gives way after those that did not. Its TLS
            // starts in a pass, as others do.
            line(*waiting);
            waiting->helloCame = firstRecordCame(fd);
            followLine(*waiting);
            held.push_back(std::move(waiting));
            continue;
        }
        // Until its loop first polls it, it waits on the server.
        connection.keepWaiting();
        connection.admission.loop = m_nextLoop;
        m_nextLoop = (m_nextLoop + 1) % size_t(std::max(1, m_limits.loops));
        accepted.push_back(std::move(waiting));
    }
    distribute(accepted, held);
}

void RequestIntake::distribute(std::vector<std::unique_ptr<Waiting>>& accepted,
                               std::vector<std::unique_ptr<Waiting>>& held)
{
    std::vector<bool> given(size_t(std::max(1, m_limits.loops)), false);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& waiting : accepted) {
            const size_t loop = waiting->connection->admission.loop;
            if (loop == 0) {
                held.push_back(std::move(waiting));
                continue;
            }
            m_inboxes[loop]->accepted.push_back(std::move(waiting));
            given[loop] = true;
        }
        for (size_t loop = 1; loop < given.size(); ++loop) {
            if (given[loop]) {
                wake(loop);
            }
        }
    }
}

bool RequestIntake::mayRead(const Waiting& waiting) const
{
    const size_t holds = waiting.connection->readAhead.size();
    return waiting.stage != Waiting::Stage::Body || waiting.closedInBody || holds < kReadAheadAllowance ||
           m_heldBytes + kReadBytes <= m_limits.readAheadBytes;
}

RequestIntake::Clock::time_point RequestIntake::deadline(const Waiting& waiting) const
{
    const HeldConnection& connection = *waiting.connection;
    // The server does not wait on the peer: no time of it counts.
    if (connection.keptSince) {
        return Clock::time_point::max();
    }
    const Clock::time_point stageStart = waiting.stageStartOnPeersTime();
    Clock::time_point until;
    switch (waiting.stage) {
    case Waiting::Stage::Handshake:
        until = stageStart + std::chrono::milliseconds(m_limits.handshakeMs);
        break;
    case Waiting::Stage::Request:
        until = stageStart + std::chrono::milliseconds(connection.served == 0 ? m_limits.headMs : m_limits.keepAliveMs);
        break;
    case Waiting::Stage::Head:
        until = stageStart + std::chrono::milliseconds(m_limits.headMs);
        break;
    case Waiting::Stage::Body:
        until = Clock::time_point::max();
        break;
    case Waiting::Stage::Linger:
        until = stageStart + std::chrono::milliseconds(kLingerMs);
        break;
    }
    if (connection.verified) {
        return until;
    }
    if (waiting.stage != Waiting::Stage::Linger) {
        until = std::min(until, connection.unverifiedDeadline(m_limits.unverifiedMs));
    }
    return std::min(until, connection.pace->deadline(connection.received()));
}

bool RequestIntake::advance(Waiting& waiting, short revents)
{
    HeldConnection& connection = *waiting.connection;
    if (revents == 0) {
        return true;
    }
    if (waiting.stage == Waiting::Stage::Linger) {
        return linger(waiting);
    }
    if (waiting.stage == Waiting::Stage::Handshake) {
        // A look at the hello costs little and is taken at once; its TLS starts in a later pass, within its bounds.
        if (!waiting.helloCame) {
            waiting.helloLooked = true;
            waiting.helloCame = firstRecordCame(connection.fd);
            return true;
        }
        if (!connection.ssl && !startTls(connection)) {
            return false;
        }
        waiting.handshakeWaits = false;
        const int result = SSL_accept(connection.ssl);
        // Its turn covers the work of this step, not the time it now waits on the peer.
        m_admission.endTurn(connection.admission);
        if (result != 1) {
            const int error = SSL_get_error(connection.ssl, result);
            waiting.handshakeWaits = error == SSL_ERROR_WANT_CLIENT_HELLO_CB || error == SSL_ERROR_WANT_X509_LOOKUP;
            waiting.flightWritten = waiting.flightWritten || !waiting.handshakeWaits;
            if (waiting.handshakeWaits) {
                connection.keepWaiting();
            }
            waiting.events = waiting.handshakeWaits ? POLLIN : TlsStream::sslWait(connection.ssl, result);
            return waiting.events != 0;
        }
        finishHandshake(connection);
        waiting.startStage(Waiting::Stage::Request);
    }
    return readRequest(waiting);
}

bool RequestIntake::startTls(HeldConnection& connection)
{
    connection.ssl = SSL_new(m_context);
    if (!connection.ssl || SSL_set_fd(connection.ssl, connection.fd) != 1) {
        ERR_clear_error();
        return false;
    }
    SSL_set_app_data(connection.ssl, &connection);
    holdsNoBuffers(connection.ssl, true);
    return true;
}

bool RequestIntake::readRequest(Waiting& waiting)
{
    HeldConnection& connection = *waiting.connection;
    MappedString& bytes = connection.readAhead;
    char block[kReadBytes];
    for (int reads = 0;; ++reads) {
        if (waiting.stage == Waiting::Stage::Request && !bytes.empty()) {
            waiting.startStage(Waiting::Stage::Head);
            waiting.headSearched = 0;
        }
        if (waiting.stage == Waiting::Stage::Head) {
            const size_t end = headEnd(bytes, waiting.headSearched);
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
                    m_framingLog.info([&connection] {
                        return QStringLiteral("chunked body of %1 mostly framing").arg(logText(connection.address));
                    });
                    return false;
                }
            } else if (bytes.size() >= waiting.requestBytes) {
                return handOn(waiting);
            }
        }
        if (waiting.stage == Waiting::Stage::Linger) {
            return true;
        }
        // What was read counts once the pass is over: one pass reads a little past the room at most.
        if (!mayRead(waiting)) {
            return true;
        }
        if (reads == kReadsPerPass) {
            waiting.events = POLLIN;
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

bool RequestIntake::showsTicket(HeldConnection& connection, size_t headEnd)
{
    if (connection.verified || !m_showsTicket) {
        return connection.verified;
    }
    const std::string ticket = headerValue(connection.readAhead.data(), headEnd, m_ticketHeader.c_str());
    if (ticket.empty() || !m_showsTicket(ticket)) {
        return false;
    }
    connection.verified = true;
    provePhone(connection);
    return true;
}

bool RequestIntake::takeHead(Waiting& waiting, size_t headEnd)
{
    HeldConnection& connection = *waiting.connection;
    const MappedString& bytes = connection.readAhead;
    waiting.bodyStart = headEnd + 4;
    if (const int status = codingRefusal(headerValue(bytes.data(), headEnd, "Transfer-Encoding"))) {
        return refuse(waiting, status);
    }
    // A verified connection reads its body on its thread; so does a route that knows the ticket first.
    if (showsTicket(connection, headEnd)) {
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
    waiting.startStage(Waiting::Stage::Body);
    waiting.requestBytes = chunked ? 0 : waiting.bodyStart + size_t(announced);
    if (strcasecmp(headerValue(bytes.data(), headEnd, "Expect").c_str(), "100-continue") == 0) {
        answerExpectation(connection, headEnd);
    }
    if (chunked) {
        waiting.chunks.emplace();
        waiting.chunks->follow(bytes.data() + waiting.bodyStart, bytes.size() - waiting.bodyStart);
    }
    return true;
}

void RequestIntake::answerExpectation(HeldConnection& connection, size_t headEnd)
{
    // The peer waits to be asked for the body, which the intake reads now.
    static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
    SSL_write(connection.ssl, kContinue, int(sizeof(kContinue) - 1));
    ERR_clear_error();
    // The handler thread would ask a second time: the header is renamed in place to one that nothing reads.
    MappedString& bytes = connection.readAhead;
    for (size_t line = bytes.find("\r\n") + 2; line < headEnd; line = bytes.find("\r\n", line) + 2) {
        if (strncasecmp(bytes.data() + line, "Expect:", 7) == 0) {
            bytes[line] = 'X';
        }
    }
}

bool RequestIntake::refuse(Waiting& waiting, int status)
{
    HeldConnection& connection = *waiting.connection;
    m_refusedLog.info([&connection, status] {
        return QStringLiteral("request of %1 refused with %2").arg(logText(connection.address)).arg(status);
    });
    const std::string reply = refusal(status);
    // A reply this small fits the socket's buffer; a peer that does not read it loses it.
    if (SSL_write(connection.ssl, reply.data(), int(reply.size())) <= 0) {
        ERR_clear_error();
        return false;
    }
    SSL_shutdown(connection.ssl);
    ERR_clear_error();
    ::shutdown(connection.fd, SHUT_WR);
    waiting.startStage(Waiting::Stage::Linger);
    waiting.events = POLLIN;
    return true;
}

bool RequestIntake::handOn(Waiting& waiting)
{
    const std::shared_ptr<HeldConnection> connection = std::move(waiting.connection);
    // From now on the connection waits for a thread, which counts not against it.
    connection->keepWaiting();
    holdsNoBuffers(connection->ssl, false);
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
