// The mDNS wire engine against the hex fixtures of tests/data/mdns: names, answers, replies and read bounds.
#include "discovery/mdnsengine.h"
#include "hexfixture.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// An empty fixture is reported by name here, but the test goes on with the empty bytes, because
// EXPECT does not end it.
Bytes fixture(const std::string& name)
{
    const Bytes bytes = readHexFixture(std::string(MDNS_FIXTURE_DIR) + "/" + name);
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

// Writes the names one after the other into one message with one table.
Bytes encodeNames(const std::vector<std::string>& names)
{
    Bytes message(512);
    MdnsNameTable table;
    MdnsPosition position = 0;
    for (const std::string& name : names) {
        // The returned position is where the next name starts. A refused name returns no position,
        // and encodeName hands that on when given it, so the single check after the loop covers
        // the whole list.
        position = encodeName(message.data(), message.size(), position, name, &table);
    }
    EXPECT_TRUE(position.has_value());
    message.resize(position.value_or(0));
    return message;
}

// The port is given in host order and stored in network order. Port 0 leaves the choice to the
// system when the address is bound.
sockaddr_in ipv4(const char* text, uint16_t port = 0)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, text, &address.sin_addr);
    return address;
}

MdnsRecord makeRecord(std::string_view name, uint16_t type, std::string_view target = {})
{
    MdnsRecord record;
    record.name = name;
    record.type = type;
    record.target = target;
    return record;
}

// This record and the SRV and A records below are compared byte for byte with
// answer_srv_a_txt.hex, so a change to their names, port or address needs a new fixture.
MdnsRecord ptrRecord()
{
    return makeRecord("_kesh._tcp.local.", kMdnsTypePtr, "h1._kesh._tcp.local.");
}

MdnsRecord srvRecord()
{
    MdnsRecord record = makeRecord("h1._kesh._tcp.local.", kMdnsTypeSrv, "h1.local.");
    record.port = 43210;
    return record;
}

MdnsRecord aRecord()
{
    MdnsRecord record = makeRecord("h1.local.", kMdnsTypeA);
    record.ipv4 = ipv4("192.0.2.7");
    return record;
}

MdnsRecord txtRecord(std::string_view key, std::string_view value)
{
    MdnsRecord record = makeRecord("h1._kesh._tcp.local.", kMdnsTypeTxt);
    record.key = key;
    record.value = value;
    return record;
}

// Keeps just the section and type of a record, which is what the tests compare.
struct SeenRecord
{
    MdnsSection section;
    uint16_t type;
};

// The callback for the parser, with the result vector as its context. Returning 0 lets the walk go
// on to the next record.
int collectRecord(const MdnsRecordInfo& record, void* context)
{
    static_cast<std::vector<SeenRecord>*>(context)->push_back({record.section, record.type});
    return 0;
}

// Parses a message as if it came from a peer on the mDNS port. Query id 0 turns the id filter off,
// so fixtures with any id are read.
std::vector<SeenRecord> parse(const Bytes& message)
{
    const sockaddr_in sender = ipv4("192.0.2.9", 5353);
    std::vector<SeenRecord> seen;
    const size_t handed = parseReply(message.data(), message.size(), reinterpret_cast<const sockaddr*>(&sender),
                                     sizeof(sender), collectRecord, &seen, 0);
    // The returned count must equal the number of callback calls.
    EXPECT_EQ(handed, seen.size());
    return seen;
}

// A UDP socket on 127.0.0.1 with an ephemeral port.
struct LoopbackSocket
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = ipv4("127.0.0.1");

    LoopbackSocket()
    {
        // Binding to port 0 lets the kernel pick a free port, and getsockname writes it back into
        // address. Without that step sendTo and the answer tests would aim at port 0.
        socklen_t length = sizeof(address);
        bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    }
    // The object owns the descriptor. A copy would close it a second time, so pass sockets by
    // reference.
    ~LoopbackSocket() { close(fd); }

    void sendTo(const LoopbackSocket& other, const Bytes& bytes) const
    {
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&other.address),
               sizeof(other.address));
    }
    // The waiting datagram, or nothing.
    Bytes receiveNow() const
    {
        Bytes buffer(2048);
        // Does not block: with nothing queued recv returns -1, which becomes an empty vector. A
        // test can therefore check that nothing was sent without waiting for a timeout.
        const ssize_t received = recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        buffer.resize(received > 0 ? static_cast<size_t>(received) : 0);
        return buffer;
    }
};

} // namespace

TEST(MdnsNames, EncodeAgainstFixtures)
{
    struct Row
    {
        const char* fixture;
        std::vector<std::string> names;
    };
    // The first two rows share a fixture, as a missing final dot must not change the encoding. The
    // rows with several names depend on order, because a later name can point back to an earlier
    // one. In the ring row seventeen different names go by before "a." and "c." return, which
    // tests what the table still remembers.
    const std::vector<Row> rows = {
        {"encode_service_type.hex", {"_kesh._tcp.local."}},
        {"encode_service_type.hex", {"_kesh._tcp.local"}},
        {"encode_instance_after_service.hex", {"_kesh._tcp.local.", "h1._kesh._tcp.local."}},
        {"encode_ring_overwrite.hex",
         {"a.", "b.", "c.", "d.", "e.", "f.", "g.", "h.", "i.", "j.", "k.", "l.", "m.", "n.", "o.", "p.", "q.", "a.",
          "c."}},
        {"encode_prefix_no_target.hex", {"a.b.c.", "a.b.", "b.c."}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.fixture) + " from " + row.names.front());
        EXPECT_EQ(encodeNames(row.names), fixture(row.fixture));
    }
}

TEST(MdnsNames, RefusedNamesFailTheMessage)
{
    Bytes message(128);
    // One byte over the longest label DNS allows, which is 63.
    const std::string longLabel(64, 'x');
    // Besides the long label, these names hold an empty label, in the middle and at the start.
    for (const std::string& name : {longLabel + ".local.", std::string("a..b."), std::string(".a")}) {
        EXPECT_FALSE(encodeName(message.data(), message.size(), 0, name, nullptr)) << name;
    }
    // The longest label that is still accepted, here without a final dot.
    EXPECT_TRUE(encodeName(message.data(), message.size(), 0, std::string(63, 'x'), nullptr));
    // A missing position stays missing, so a chain of writes can be checked once at its end.
    EXPECT_FALSE(encodeName(message.data(), message.size(), std::nullopt, "a.", nullptr));
    // "abc." needs 5 bytes: the label with its length byte must leave room for the end.
    EXPECT_FALSE(encodeName(message.data(), 4, 0, "abc.", nullptr));
    // One length byte, three letters and the closing zero make 5 bytes, so the name just fits and
    // the returned position is the end of the buffer.
    EXPECT_EQ(encodeName(message.data(), 5, 0, "abc.", nullptr), MdnsPosition(5));
}

TEST(MdnsAnswers, AdditionalListWithSrvAThreeTxt)
{
    // The TXT entries are mixed with the A record on purpose. The writer must gather the three
    // into a single TXT record: ParseAgainstFixtures finds four records in the same fixture, the
    // PTR, SRV, A and one TXT.
    const MdnsRecord additional[] = {srvRecord(), txtRecord("hostid", "h1"), aRecord(), txtRecord("pv", "13"),
                                     txtRecord("onlyuid", "2")};
    Bytes message(kMdnsAnswerBufferSize);
    const MdnsPosition length =
        writeAnswerMessage(message.data(), message.size(), nullptr, kMdnsClassIn, ptrRecord(), additional, 5);
    ASSERT_TRUE(length);
    message.resize(*length);
    EXPECT_EQ(message, fixture("answer_srv_a_txt.hex"));
}

TEST(MdnsAnswers, NoTxtRecordWithoutTxtInTheList)
{
    const MdnsRecord additional[] = {srvRecord(), aRecord()};
    Bytes message(kMdnsAnswerBufferSize);
    const MdnsPosition length =
        writeAnswerMessage(message.data(), message.size(), nullptr, kMdnsClassIn, ptrRecord(), additional, 2);
    ASSERT_TRUE(length);
    message.resize(*length);
    // Byte 11 is the low byte of the header's additional count. It must be 2, for SRV and A, so no
    // empty TXT record is counted.
    EXPECT_EQ(message[11], 2);
    const std::vector<SeenRecord> seen = parse(message);
    // The PTR answer and the two additional records.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].type, kMdnsTypeSrv);
    EXPECT_EQ(seen[2].type, kMdnsTypeA);
}

TEST(MdnsAnswers, TxtStringOf256BytesSendsNothing)
{
    LoopbackSocket responder;
    LoopbackSocket asker;
    // A TXT string has a single length byte, so 255 is its limit. "devname=" takes 8 bytes of it,
    // which makes the value 248 bytes long in the first pass and 247 in the second.
    for (const size_t stringLength : {256u, 255u}) {
        const std::string value(stringLength - std::string("devname=").size(), 'v');
        const MdnsRecord additional[] = {srvRecord(), txtRecord("devname", value)};
        const int result =
            answerUnicast(responder.fd, reinterpret_cast<const sockaddr*>(&asker.address), sizeof(asker.address), 7,
                          kMdnsTypePtr, "_kesh._tcp.local.", ptrRecord(), additional, 2);
        const Bytes received = asker.receiveNow();
        if (stringLength == 256) {
            // One oversized string must stop the whole message. Nothing may go out, not even the
            // PTR and SRV without the TXT.
            EXPECT_EQ(result, -1);
            EXPECT_TRUE(received.empty());
        } else {
            EXPECT_EQ(result, 0);
            ASSERT_GT(received.size(), kMdnsHeaderSize);
            // Bytes 1 and 5 are the low bytes of the id and of the question count. The id is the 7
            // passed to answerUnicast.
            EXPECT_EQ(received[1], 7) << "the question's id";
            EXPECT_EQ(received[5], 1) << "the question is echoed";
        }
    }
}

TEST(MdnsQueries, QueryMessage)
{
    Bytes message(kMdnsQueryBufferSize);
    const MdnsPosition length = writeQueryMessage(message.data(), message.size(), "_kesh._tcp.local.", kMdnsTypePtr,
                                                  kMdnsUnicastBit | kMdnsClassIn);
    ASSERT_TRUE(length);
    message.resize(*length);
    EXPECT_EQ(message, fixture("query_ptr_unicast.hex"));
}

TEST(MdnsReplies, ParseAgainstFixtures)
{
    struct Row
    {
        const char* fixture;
        size_t handed;
    };
    // The number of records handed to the callback. The pairs mark the limits on names: 16 pointer
    // hops and 64 labels are read, one more of either gives nothing. A reply with one question is
    // accepted and one with two is not.
    const Row rows[] = {
        {"answer_srv_a_txt.hex", 4},  {"reply_one_question.hex", 1},    {"reply_two_questions.hex", 0},
        {"reply_cut_answers.hex", 2}, {"reply_pointer_hops_16.hex", 1}, {"reply_pointer_hops_17.hex", 0},
        {"reply_labels_64.hex", 1},   {"reply_labels_65.hex", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fixture);
        const std::vector<SeenRecord> seen = parse(fixture(row.fixture));
        EXPECT_EQ(seen.size(), row.handed);
        // When the answers are cut short, the two complete ones are still handed over. The parser
        // must then stop and not take the remaining bytes for records of a later section.
        if (std::string(row.fixture) == "reply_cut_answers.hex") {
            for (const SeenRecord& record : seen) {
                EXPECT_EQ(record.section, MdnsSection::Answer);
            }
        }
    }
}

TEST(MdnsReplies, RefusedNamesAreNotExtracted)
{
    for (const char* name : {"reply_pointer_hops_17.hex", "reply_labels_65.hex"}) {
        const Bytes message = fixture(name);
        size_t offset = kMdnsHeaderSize;
        char text[kMdnsNameTextSize];
        EXPECT_FALSE(extractName(message.data(), message.size(), offset, text, sizeof(text))) << name;
        EXPECT_FALSE(skipName(message.data(), message.size(), offset)) << name;
        // A refused name leaves the offset where it was, for extracting as well as for skipping,
        // so a caller never goes on from the middle of a name.
        EXPECT_EQ(offset, kMdnsHeaderSize) << name;
    }
    const Bytes message = fixture("reply_pointer_hops_16.hex");
    size_t offset = kMdnsHeaderSize;
    char text[kMdnsNameTextSize];
    EXPECT_EQ(extractName(message.data(), message.size(), offset, text, sizeof(text)), std::string_view("a."));
    // The name starts with a pointer, so the offset moves past its two bytes only, however many
    // hops were followed.
    EXPECT_EQ(offset, kMdnsHeaderSize + 2);
}

TEST(MdnsReplies, ExtractedNamesEndWithADotAndAreCut)
{
    const Bytes message = fixture("answer_srv_a_txt.hex");
    char text[kMdnsNameTextSize];
    size_t offset = 40; // the PTR target: a label and a pointer
    EXPECT_EQ(extractName(message.data(), message.size(), offset, text, sizeof(text)),
              std::string_view("h1._kesh._tcp.local."));
    // Three bytes for the label "h1" with its length and two for the pointer: 40 + 5 = 45.
    EXPECT_EQ(offset, 45u);
    offset = 12;
    // With room for 8 characters the text is cut to exactly 8, without space kept for a
    // terminator. Use the returned view, not the buffer as a C string.
    EXPECT_EQ(extractName(message.data(), message.size(), offset, text, 8), std::string_view("_kesh._t"));
    // The offset passes the whole name although the text was cut: 6 + 5 + 6 bytes for the labels
    // and 1 for the end, so 12 + 18 = 30.
    EXPECT_EQ(offset, 30u);
}

TEST(MdnsReplies, ServicesEnumerationName)
{
    // The comparison ignores case, and a match moves the offset to the end of the name.
    for (const char* name : {"_services._dns-sd._udp.local.", "_Services._DNS-SD._UDP.Local."}) {
        Bytes message(64);
        const size_t end = encodeName(message.data(), message.size(), 0, name, nullptr).value();
        size_t offset = 0;
        EXPECT_TRUE(isServicesEnumerationName(message.data(), end, offset)) << name;
        EXPECT_EQ(offset, end);
    }
    // A name that goes on after the match, one that stops too early and a different one. The match
    // must cover the full name.
    for (const char* name : {"_services._dns-sd._udp.local.x.", "_services._dns-sd._udp.", "_kesh._tcp.local."}) {
        Bytes message(64);
        const size_t end = encodeName(message.data(), message.size(), 0, name, nullptr).value();
        size_t offset = 0;
        EXPECT_FALSE(isServicesEnumerationName(message.data(), end, offset)) << name;
        // Without a match the offset stays, so the same name can still be read in another way.
        EXPECT_EQ(offset, 0u);
    }
}

TEST(MdnsReplies, ShortDatagramAfterALongOneReadsOnlyItsOwnBytes)
{
    const Bytes record = {0x01, 0x61, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00,
                          0x00, 0x02, 0x00, 0x04, 0xc0, 0x00, 0x02, 0x07};
    Bytes longMessage = {0x00, 0x00, 0x84, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00};
    for (int i = 0; i < 3; ++i) {
        longMessage.insert(longMessage.end(), record.begin(), record.end());
    }
    // The same header announcing three answers, but only the first one sent.
    const Bytes shortMessage(longMessage.begin(), longMessage.begin() + kMdnsHeaderSize + record.size());

    LoopbackSocket sender;
    LoopbackSocket receiver;
    // One buffer serves both receives. After the short datagram of 29 bytes it still holds the
    // rest of the long one of 63 bytes.
    Bytes buffer(kMdnsQueryBufferSize);
    std::vector<SeenRecord> seen;
    sender.sendTo(receiver, longMessage);
    EXPECT_EQ(receiveReply(receiver.fd, buffer.data(), buffer.size(), collectRecord, &seen, 0), 3u);
    sender.sendTo(receiver, shortMessage);
    // The header announces three records and the old bytes behind the datagram would supply the
    // other two. Only a walk bounded by the received length, not by the buffer size, returns 1.
    EXPECT_EQ(receiveReply(receiver.fd, buffer.data(), buffer.size(), collectRecord, &seen, 0), 1u);
}

TEST(MdnsReplies, QueryIdAboveZeroFilters)
{
    Bytes message = fixture("reply_one_question.hex");
    // Sets the low byte of the message id to 5, for the filter to compare with.
    message[1] = 5;
    const sockaddr_in sender = ipv4("192.0.2.9", 5353);
    std::vector<SeenRecord> seen;
    const auto parseWithId = [&](int queryId) {
        return parseReply(message.data(), message.size(), reinterpret_cast<const sockaddr*>(&sender), sizeof(sender),
                          collectRecord, &seen, queryId);
    };
    // 6 does not match and hands over nothing, while 5 matches. With 0 or a negative id the
    // message is accepted whatever its id is.
    EXPECT_EQ(parseWithId(6), 0u);
    EXPECT_EQ(parseWithId(5), 1u);
    EXPECT_EQ(parseWithId(0), 1u);
    EXPECT_EQ(parseWithId(-1), 1u);
}
