// FakeMdnsPeer: the question check, the answer and its repetition.
#include "fakemdnspeer.h"

#include <poll.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>

// Answers mDNS questions for one configured service and can go on repeating its first answer for a
// while. open() has to succeed before run(), whose loop waits in poll(): a datagram passes through
// receive(), asksForService() and answerFor() to send(), and then repeatIfDue() resends the stored
// answer if its time has come. send() stores that answer and its destination in the m_last
// members, from which msUntilRepeat() derives the poll timeout. The default instance uses the
// service name exactly as given, so "_a._tcp.local." becomes "fakepeer._a._tcp.local.".
FakeMdnsPeer::FakeMdnsPeer(FakeMdnsPeerOptions options) : m_options(std::move(options))
{
    if (m_options.instance.empty()) {
        m_options.instance = "fakepeer." + m_options.service;
    }
}

FakeMdnsPeer::~FakeMdnsPeer()
{
    if (m_socket >= 0) {
        close(m_socket);
    }
}

bool FakeMdnsPeer::open()
{
    sockaddr_in address = m_options.address;
    address.sin_port = htons(kMdnsPort);
    m_socket = openMdnsIpv4Socket(&address);
    if (m_socket < 0) {
        perror("fake_mdns_peer: no socket on port 5353");
        return false;
    }
    return true;
}

void FakeMdnsPeer::run()
{
    printf("ready\n");
    fflush(stdout);
    // The descriptor is copied once here, so the socket must already be open when run() starts.
    pollfd wait{m_socket, POLLIN, 0};
    for (;;) {
        if (poll(&wait, 1, msUntilRepeat()) > 0) {
            receive();
        }
        repeatIfDue();
    }
}

void FakeMdnsPeer::receive()
{
    uint8_t message[kMdnsQueryBufferSize];
    sockaddr_storage asker{};
    socklen_t length = sizeof(asker);
    const ssize_t received =
        recvfrom(m_socket, message, sizeof(message), 0, reinterpret_cast<sockaddr*>(&asker), &length);
    uint16_t id = 0;
    bool unicast = false;
    // The id and the unicast flag count only when asksForService() returns true; on false they may
    // be half set.
    if (received > 0 && asksForService(message, static_cast<size_t>(received), id, unicast)) {
        send(answerFor(id, unicast), unicast, asker, length);
    }
}

// Whether a question of the message asks for the service's PTR (or any) records.
bool FakeMdnsPeer::asksForService(const uint8_t* message, size_t size, uint16_t& id, bool& unicast) const
{
    // The top bit of the third byte marks a response. Skipping responses keeps the peer from
    // reacting to answers sent to the group, its own included.
    if (size < kMdnsHeaderSize || (message[2] & 0x80) != 0) {
        return false;
    }
    id = static_cast<uint16_t>(message[0] << 8 | message[1]);
    const int questions = message[4] << 8 | message[5];
    size_t offset = kMdnsHeaderSize;
    std::string wanted = m_options.service;
    // Names are compared as text with a final dot, so "_kesh._tcp.local" has to become
    // "_kesh._tcp.local." before the lengths can agree.
    if (wanted.empty() || wanted.back() != '.') {
        wanted += '.';
    }
    for (int i = 0; i < questions; ++i) {
        char text[kMdnsNameTextSize];
        const auto name = extractName(message, size, offset, text, sizeof(text));
        // Type and class take four bytes, read right after the name. A question cut short ends the
        // search, since the next one could not be located.
        if (!name || size - offset < 4) {
            return false;
        }
        const int type = message[offset] << 8 | message[offset + 1];
        const int questionClass = message[offset + 2] << 8 | message[offset + 3];
        offset += 4;
        if ((type == kMdnsTypePtr || type == kMdnsTypeAny) && name->size() == wanted.size() &&
            strncasecmp(name->data(), wanted.data(), wanted.size()) == 0) {
            // Only the unicast bit of the class is looked at; the class value itself does not
            // affect the match. The first matching question decides for the whole message.
            unicast = (questionClass & kMdnsUnicastBit) != 0;
            return true;
        }
    }
    return false;
}

std::vector<uint8_t> FakeMdnsPeer::answerFor(uint16_t id, bool unicast) const
{
    // A replayed datagram ignores both arguments: its id and record classes are whatever its bytes
    // hold.
    if (!m_options.replay.empty()) {
        return m_options.replay;
    }
    MdnsRecord answer;
    answer.name = m_options.service;
    answer.type = kMdnsTypePtr;
    answer.target = m_options.instance;

    std::vector<MdnsRecord> additional(2);
    additional[0].name = m_options.instance;
    additional[0].type = kMdnsTypeSrv;
    additional[0].port = m_options.port;
    additional[0].target = m_options.host;
    additional[1].name = m_options.host;
    additional[1].type = kMdnsTypeA;
    additional[1].ipv4 = m_options.address;
    for (const auto& pair : m_options.txt) {
        MdnsRecord txt;
        txt.name = m_options.instance;
        txt.type = kMdnsTypeTxt;
        txt.key = pair.first;
        txt.value = pair.second;
        additional.push_back(txt);
    }

    std::vector<uint8_t> buffer(kMdnsAnswerBufferSize);
    const MdnsQuestion question{id, kMdnsTypePtr, m_options.service};
    const uint16_t recordClass = unicast ? (kMdnsUnicastBit | kMdnsClassIn) : kMdnsClassIn;
    // The id travels only inside the question, so it has no effect on an answer to the group.
    const MdnsPosition length = writeAnswerMessage(buffer.data(), buffer.size(), unicast ? &question : nullptr,
                                                   recordClass, answer, additional.data(), additional.size());
    // Without a length the vector ends up empty, and send() cannot arm a repetition with an empty
    // answer.
    buffer.resize(length.value_or(0));
    return buffer;
}

void FakeMdnsPeer::send(const std::vector<uint8_t>& answer, bool unicast, const sockaddr_storage& asker,
                        socklen_t length)
{
    const std::string askerText = addressToText(reinterpret_cast<const sockaddr*>(&asker), length);
    const bool sent = unicast ? sendto(m_socket, answer.data(), answer.size(), 0,
                                       reinterpret_cast<const sockaddr*>(&asker), length) >= 0
                              : sendToMdnsGroup(m_socket, answer.data(), answer.size()) == 0;
    printf("%s %s %zu bytes\n", sent ? "answered" : "failed to answer", unicast ? askerText.c_str() : "the group",
           answer.size());
    fflush(stdout);
    // Only the first answer arms the repetition. Repeats come through here too, but m_lastAnswer
    // is filled by then, so they neither extend the period nor change the destination.
    if (m_options.repeatMs > 0 && m_lastAnswer.empty()) {
        m_lastAnswer = answer;
        m_lastUnicast = unicast;
        m_lastAsker = asker;
        m_lastAskerLength = length;
        m_nextRepeat = Clock::now() + std::chrono::milliseconds(m_options.repeatMs);
        // With repeatMs 100 and repeatForMs 350 the repeats fall at about 100, 200 and 300 ms; the
        // one due at 400 is past the end. With repeatForMs 0 there are none.
        m_repeatUntil = Clock::now() + std::chrono::milliseconds(m_options.repeatForMs);
    }
}

int FakeMdnsPeer::msUntilRepeat() const
{
    if (m_lastAnswer.empty() || Clock::now() >= m_repeatUntil) {
        // A negative timeout lets poll() wait for the next datagram without limit.
        return -1;
    }
    // Rounding up matters: 0.4 ms left gives 1, where rounding down would give 0 and make the loop
    // spin until the time is reached.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_nextRepeat - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

void FakeMdnsPeer::repeatIfDue()
{
    const Clock::time_point now = Clock::now();
    if (m_lastAnswer.empty() || now >= m_repeatUntil || now < m_nextRepeat) {
        return;
    }
    // Counting from the planned time instead of the current one keeps delays from adding up. After
    // a long stall the missed repeats go out one per loop pass.
    m_nextRepeat += std::chrono::milliseconds(m_options.repeatMs);
    const std::vector<uint8_t> answer = m_lastAnswer;
    send(answer, m_lastUnicast, m_lastAsker, m_lastAskerLength);
}
