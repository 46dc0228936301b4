// FakeMdnsAsker: the crafted message, the sends and the printing of what comes back.
#include "fakemdnsasker.h"

#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// Sends a crafted mDNS message in rounds and prints each message that arrives as one JSON line.
// open() has to succeed before run(), which sends the bytes built by message() and calls receive()
// whenever the socket has data. receive() hands the datagram to parseReply with printRecord as its
// callback, which appends one object for each record to a string, while questionsJson reads the
// questions directly. The helpers for names, addresses and TXT data turn the raw bytes into JSON
// values.
std::string jsonString(std::string_view text)
{
    std::string json = "\"";
    for (const char c : text) {
        // Where char is signed, a byte from 0x80 up would be negative and count as below 0x20. As
        // unsigned it passes through unchanged, which keeps UTF-8 text readable.
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\') {
            json += '\\';
            json += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            char escaped[8];
            snprintf(escaped, sizeof(escaped), "\\u%04x", byte);
            json += escaped;
        } else {
            json += c;
        }
    }
    return json + "\"";
}

std::string nameAt(const uint8_t* message, size_t size, size_t offset)
{
    char text[kMdnsNameTextSize];
    // A name that cannot be read is printed as "?", so the rest of the message still appears. The
    // string copies the text before the local buffer is gone.
    return std::string(extractName(message, size, offset, text, sizeof(text)).value_or("?"));
}

std::string addressData(const MdnsRecordInfo& record)
{
    sockaddr_storage address{};
    const uint8_t* data = record.message + record.dataOffset;
    // The length is checked along with the type, so that the copy reads only bytes that belong to
    // the record. With another length the address stays all zero and without a family.
    if (record.type == kMdnsTypeA && record.dataLength == 4) {
        address.ss_family = AF_INET;
        memcpy(&reinterpret_cast<sockaddr_in&>(address).sin_addr, data, 4);
    } else if (record.type == kMdnsTypeAaaa && record.dataLength == 16) {
        address.ss_family = AF_INET6;
        memcpy(&reinterpret_cast<sockaddr_in6&>(address).sin6_addr, data, 16);
    }
    return jsonString(addressToText(reinterpret_cast<const sockaddr*>(&address), sizeof(address)));
}

std::string txtData(const MdnsRecordInfo& record)
{
    const uint8_t* data = record.message + record.dataOffset;
    std::string json = "[";
    // Each string follows a byte with its length, and the condition demands that both fit into
    // what is left. With 5 bytes of data a first length of 4 is taken and ends the data exactly; a
    // length of 5 stops the loop. A zero length gives an empty string and moves on by one byte.
    for (size_t at = 0; at < record.dataLength && data[at] < record.dataLength - at;) {
        json += (json.size() > 1 ? "," : "") +
                jsonString(std::string_view(reinterpret_cast<const char*>(data + at + 1), data[at]));
        at += 1 + data[at];
    }
    return json + "]";
}

// The record's data as JSON: a name, "priority weight port target", an address or the TXT strings.
std::string recordData(const MdnsRecordInfo& record)
{
    switch (record.type) {
    case kMdnsTypePtr:
        return jsonString(nameAt(record.message, record.size, record.dataOffset));
    case kMdnsTypeSrv: {
        // The three 16-bit numbers take six bytes and the target name needs at least one more.
        if (record.dataLength < 7) {
            return "null";
        }
        const uint8_t* data = record.message + record.dataOffset;
        char fields[32];
        // Numbers arrive with the high byte first: the port bytes 0x1f 0x90 give 8080. Three
        // numbers of up to five digits with their spaces need 19 bytes including the final zero.
        snprintf(fields, sizeof(fields), "%u %u %u ", data[0] << 8 | data[1], data[2] << 8 | data[3],
                 data[4] << 8 | data[5]);
        // The name is read from the whole message and not from the record's data alone, because a
        // compressed name points back to an earlier offset in the message.
        return jsonString(fields + nameAt(record.message, record.size, record.dataOffset + 6));
    }
    case kMdnsTypeA:
    case kMdnsTypeAaaa:
        return addressData(record);
    case kMdnsTypeTxt:
        return txtData(record);
    default:
        return "null";
    }
}

int printRecord(const MdnsRecordInfo& record, void* context)
{
    std::string& json = *static_cast<std::string*>(context);
    char fields[96];
    snprintf(fields, sizeof(fields), "\"section\":\"%s\",\"type\":\"%s\",\"class\":%u,\"ttl\":%u,",
             mdnsSectionName(record.section), mdnsTypeName(record.type), record.recordClass, record.ttl);
    // The caller starts the string with "[", so a bracket at its end means that this is the first
    // record and needs no comma.
    json += std::string(json.back() == '[' ? "" : ",") +
            "{\"name\":" + jsonString(nameAt(record.message, record.size, record.nameOffset)) + "," + fields +
            "\"data\":" + recordData(record) + "}";
    return 0;
}

std::string questionsJson(const uint8_t* message, size_t size)
{
    std::string json = "[";
    size_t offset = kMdnsHeaderSize;
    // The count is only what the sender claims. The loop ends early when a name or the four bytes
    // of type and class after it do not fit, and the questions read until then are kept. The
    // header must be complete, which receive() checks before.
    const int count = message[4] << 8 | message[5];
    for (int i = 0; i < count; ++i) {
        // Read before skipName, which moves the offset past the name to the type and class.
        const std::string name = nameAt(message, size, offset);
        if (!skipName(message, size, offset) || size - offset < 4) {
            break;
        }
        char fields[64];
        snprintf(fields, sizeof(fields), ",\"type\":\"%s\",\"class\":%u}",
                 mdnsTypeName(message[offset] << 8 | message[offset + 1]),
                 message[offset + 2] << 8 | message[offset + 3]);
        json += std::string(i > 0 ? "," : "") + "{\"name\":" + jsonString(name) + fields;
        offset += 4;
    }
    return json + "]";
}

} // namespace

FakeMdnsAsker::FakeMdnsAsker(FakeMdnsAskerOptions options) : m_options(std::move(options))
{
    // A family of 0 means that no destination was given, so the IPv4 multicast group is used. The
    // group comes in the larger sockaddr_storage, of which only the size of a sockaddr_in is
    // copied.
    if (m_options.destination.sin_family == 0) {
        const sockaddr_storage group = mdnsGroupAddress(AF_INET);
        memcpy(&m_options.destination, &group, sizeof(m_options.destination));
    }
}

FakeMdnsAsker::~FakeMdnsAsker()
{
    if (m_socket >= 0) {
        close(m_socket);
    }
}

bool FakeMdnsAsker::open()
{
    m_socket = openMdnsIpv4Socket(&m_options.source);
    if (m_socket < 0) {
        perror("fake_mdns_peer: no socket at the source address");
        return false;
    }
    // Only what others send is printed.
    const unsigned char loop = 0;
    setsockopt(m_socket, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof(loop));
    // Printed only once the socket exists, so that a process waiting for this line does not send
    // too early. The flush is needed because output to a pipe is otherwise held back in a buffer.
    printf("ready\n");
    fflush(stdout);
    return true;
}

std::vector<uint8_t> FakeMdnsAsker::message() const
{
    std::vector<uint8_t> buffer(kMdnsQueryBufferSize);
    // The DNS header is six 16-bit fields: id, flags, the number of questions and three record
    // counts, which stay 0 because only questions are sent.
    const uint16_t header[6] = {
        m_options.id, m_options.flags, static_cast<uint16_t>(m_options.questions.size()), 0, 0, 0};
    size_t position = 0;
    for (const uint16_t field : header) {
        // The high byte goes first, as DNS demands, whatever the byte order of the machine.
        buffer[position++] = static_cast<uint8_t>(field >> 8);
        buffer[position++] = static_cast<uint8_t>(field);
    }
    for (const FakeMdnsQuestion& question : m_options.questions) {
        const MdnsPosition end = encodeName(buffer.data(), buffer.size(), position, question.name, nullptr);
        position = end.value_or(position);
        for (const uint16_t field : {question.type, question.questionClass}) {
            buffer[position++] = static_cast<uint8_t>(field >> 8);
            buffer[position++] = static_cast<uint8_t>(field);
        }
    }
    // The buffer is allocated at full size for encodeName and cut here to the bytes written, since
    // run() sends its whole size.
    buffer.resize(position);
    return buffer;
}

void FakeMdnsAsker::run()
{
    const std::vector<uint8_t> bytes = message();
    Clock::time_point listenUntil = Clock::now();
    Clock::time_point nextSend = Clock::now();
    int sent = 0;
    pollfd wait{m_socket, POLLIN, 0};
    for (;;) {
        const Clock::time_point now = Clock::now();
        // One round sends the same bytes burst times, and each round starts the listening time
        // anew. With a count of 3, an interval of 100 ms and 500 ms of listening, rounds go out at
        // about 0, 100 and 200 ms and the method returns at about 700 ms. With a count of 0 it
        // returns at once.
        if (sent < m_options.count && now >= nextSend) {
            for (int i = 0; i < m_options.burst; ++i) {
                sendMdnsDatagram(m_socket, bytes.data(), bytes.size(),
                                 reinterpret_cast<const sockaddr*>(&m_options.destination));
            }
            ++sent;
            nextSend = now + std::chrono::milliseconds(m_options.intervalMs);
            listenUntil = now + std::chrono::milliseconds(m_options.listenMs);
        }
        // While rounds are left, the wait ends at the next one; after the last it ends with the
        // listening time. Arrivals are printed during both.
        const Clock::time_point until = sent < m_options.count ? nextSend : listenUntil;
        if (sent == m_options.count && now >= listenUntil) {
            return;
        }
        // Rounded up, because 0.4 ms cut to 0 would make the loop spin until the time is reached.
        const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        // A negative timeout would make poll wait without limit, so the value is held at 0 or
        // more.
        if (poll(&wait, 1, static_cast<int>(std::max<long long>(waitMs, 0))) > 0) {
            receive();
        }
    }
}

void FakeMdnsAsker::receive()
{
    uint8_t message[kMdnsQueryBufferSize];
    MdnsArrival arrival;
    const size_t size = receiveMdnsDatagram(m_socket, message, sizeof(message), arrival);
    // Shorter datagrams are dropped without output, because the code below reads header fields at
    // fixed offsets.
    if (size < kMdnsHeaderSize) {
        return;
    }
    const auto* sender = reinterpret_cast<const sockaddr*>(&arrival.sender);
    std::string records = "[";
    // The records string is passed as the context that printRecord appends to. It still lacks its
    // closing bracket, which the format string below adds.
    parseReply(message, size, sender, arrival.senderLength, printRecord, &records, 0);
    printf(
        "{\"from\":%s,\"to\":%s,\"id\":%u,\"flags\":%u,\"questions\":%s,\"records\":%s]}\n",
        jsonString(addressToText(sender, arrival.senderLength)).c_str(),
        jsonString(addressToText(reinterpret_cast<const sockaddr*>(&arrival.destination), sizeof(arrival.destination)))
            .c_str(),
        message[0] << 8 | message[1], message[2] << 8 | message[3], questionsJson(message, size).c_str(),
        records.c_str());
    // Flushed for each message so that a reader on a pipe sees it while run() is still listening.
    fflush(stdout);
}
