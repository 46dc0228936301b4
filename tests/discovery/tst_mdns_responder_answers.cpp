// The responder's choice of answers: received questions through answerMessage into a recording sink.
#include "discovery/mdnsresponder.h"
#include "hexfixture.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Each answer as "unicast|group TYPE name -> target + ADDITIONAL... TXT:keys".
class RecordingSink : public MdnsAnswerSink
{
public:
    // Flattens one call into one line of text, so a table row can state its whole expectation as
    // strings. The names are copied out of the records, so the lines stay usable after the records
    // are gone.
    void answer(const MdnsQuestion& question, bool unicast, const MdnsRecord& answer,
                const std::vector<MdnsRecord>& additional) override
    {
        std::string text =
            std::string(unicast ? "unicast " : "group ") + mdnsTypeName(answer.type) + " " + std::string(answer.name);
        // The arrow appears only with a target, so a host address answer reads "unicast A
        // h1.local. +". The address itself is not recorded.
        if (!answer.target.empty()) {
            text += " -> " + std::string(answer.target);
        }
        text += " +";
        // TXT keys are gathered apart and go to the end of the line, so the text doesn't show
        // where the TXT records stood among the other types. The order within the keys, and within
        // the other types, is kept.
        std::string keys;
        for (const MdnsRecord& record : additional) {
            if (record.type == kMdnsTypeTxt) {
                // The first key brings the heading and later ones a comma: hostid and pv give "
                // TXT:hostid,pv". Without TXT records nothing is added.
                keys += (keys.empty() ? " TXT:" : ",") + std::string(record.key);
            } else {
                text += std::string(" ") + mdnsTypeName(record.type);
            }
        }
        answers.push_back(text + keys);
        // Pushed together with the answer line, so both vectors have the same length and index.
        echoed.push_back(std::string(question.name));
    }

    std::vector<std::string> answers;
    std::vector<std::string> echoed;
};

// Builds a question with the engine's own query writer, then overwrites the flags, which the
// writer takes no argument for.
Bytes questionMessage(const std::string& name, uint16_t type, uint16_t questionClass, uint16_t flags = 0)
{
    Bytes message(512);
    const MdnsPosition length = writeQueryMessage(message.data(), message.size(), name, type, questionClass);
    message.resize(length.value_or(0));
    // The flags are bytes 2 and 3 of the DNS header, high byte first: 0x8400 becomes 0x84 and
    // 0x00.
    message[2] = static_cast<uint8_t>(flags >> 8);
    message[3] = static_cast<uint8_t>(flags);
    return message;
}

Bytes fixture(const std::string& name)
{
    return readHexFixture(std::string(MDNS_FIXTURE_DIR) + "/" + name);
}

// Which address families the responder has in a row.
struct Addresses
{
    bool ipv4;
    bool ipv6;
};

// Runs one message through answerMessage with new records and a new sink, so no row sees the state
// of another.
std::vector<std::string> answersTo(const Bytes& message, Addresses addresses, const std::string& userName = "")
{
    MdnsServiceRecords records("_kesh._tcp.local.", "h1", "desk", "13", 43210);
    records.setUserName(userName);
    // A family that is left out stays zeroed, with no address family set. The rows expect no A or
    // AAAA record for it, neither as answer nor as additional.
    sockaddr_in ipv4{};
    sockaddr_in6 ipv6{};
    if (addresses.ipv4) {
        ipv4.sin_family = AF_INET;
        inet_pton(AF_INET, "192.0.2.7", &ipv4.sin_addr);
    }
    if (addresses.ipv6) {
        ipv6.sin6_family = AF_INET6;
        inet_pton(AF_INET6, "fe80::7", &ipv6.sin6_addr);
    }
    records.setAddresses(ipv4, ipv6);
    RecordingSink sink;
    answerMessage(sink, message.data(), message.size(), records);
    return sink.answers;
}

// The keys in the order the sink receives them, so a changed TXT order fails the rows too. A user
// name adds its key between hostid and pv.
const std::string kTxtWithoutUser = " TXT:devname,devtype,hostid,pv,onlyuid";
const std::string kTxtWithUser = " TXT:devname,devtype,hostid,username,pv,onlyuid";

} // namespace

TEST(MdnsResponderAnswers, Table)
{
    // Class IN with the unicast bit set. Rows using it expect "unicast" answers, and rows with
    // plain kMdnsClassIn expect "group".
    constexpr uint16_t qu = kMdnsUnicastBit | kMdnsClassIn;
    struct Row
    {
        const char* what;
        Bytes message;
        Addresses addresses;
        std::string userName;
        std::vector<std::string> answers;
    };
    // An empty answer list means the sink must not be called at all. The type has to suit the
    // name: SRV for the service name and TXT for the instance name get nothing. A question in
    // another case is answered in the responder's own spelling.
    const Row rows[] = {
        {"service PTR, unicast",
         questionMessage("_kesh._tcp.local.", kMdnsTypePtr, qu),
         {true, true},
         "",
         {"unicast PTR _kesh._tcp.local. -> h1._kesh._tcp.local. + SRV A AAAA" + kTxtWithoutUser}},
        {"service ANY to the group, with a user name and no IPv6",
         questionMessage("_kesh._tcp.local.", kMdnsTypeAny, kMdnsClassIn),
         {true, false},
         "alice",
         {"group PTR _kesh._tcp.local. -> h1._kesh._tcp.local. + SRV A" + kTxtWithUser}},
        {"service in another case",
         questionMessage("_KESH._Tcp.LOCAL.", kMdnsTypePtr, qu),
         {true, true},
         "",
         {"unicast PTR _kesh._tcp.local. -> h1._kesh._tcp.local. + SRV A AAAA" + kTxtWithoutUser}},
        {"service SRV", questionMessage("_kesh._tcp.local.", kMdnsTypeSrv, qu), {true, true}, "", {}},
        {"instance TXT", questionMessage("h1._kesh._tcp.local.", kMdnsTypeTxt, qu), {true, true}, "", {}},
        {"instance SRV",
         questionMessage("h1._kesh._tcp.local.", kMdnsTypeSrv, kMdnsClassIn),
         {true, true},
         "",
         {"group SRV h1._kesh._tcp.local. -> h1.local. + A AAAA" + kTxtWithoutUser}},
        {"host A",
         questionMessage("h1.local.", kMdnsTypeA, qu),
         {true, true},
         "",
         {"unicast A h1.local. + AAAA" + kTxtWithoutUser}},
        {"host AAAA",
         questionMessage("h1.local.", kMdnsTypeAaaa, qu),
         {true, true},
         "",
         {"unicast AAAA h1.local. + A" + kTxtWithoutUser}},
        {"host ANY without IPv4",
         questionMessage("h1.local.", kMdnsTypeAny, qu),
         {false, true},
         "",
         {"unicast AAAA h1.local. +" + kTxtWithoutUser}},
        {"host A without addresses", questionMessage("h1.local.", kMdnsTypeA, qu), {false, false}, "", {}},
        {"enumeration, flags 0",
         questionMessage("_services._dns-sd._udp.local.", kMdnsTypePtr, qu),
         {true, true},
         "",
         {"unicast PTR _services._dns-sd._udp.local. -> _kesh._tcp.local. +"}},
        {"enumeration, flags not 0",
         questionMessage("_services._dns-sd._udp.local.", kMdnsTypePtr, qu, 0x0100),
         {true, true},
         "",
         {}},
        {"a response", questionMessage("_kesh._tcp.local.", kMdnsTypePtr, qu, 0x8400), {true, true}, "", {}},
        {"another name", questionMessage("_other._tcp.local.", kMdnsTypePtr, qu), {true, true}, "", {}},
        {"class 2", questionMessage("_kesh._tcp.local.", kMdnsTypePtr, 2), {true, true}, "", {}},
        {"enumeration, then the host through a pointer",
         fixture("question_enumeration_host.hex"),
         {true, false},
         "",
         {"group PTR _services._dns-sd._udp.local. -> _kesh._tcp.local. +", "unicast A h1.local. +" + kTxtWithoutUser}},
        {"the walk ends at class 3",
         fixture("question_instance_mixed_case.hex"),
         {true, true},
         "",
         {"group SRV h1._kesh._tcp.local. -> h1.local. + A AAAA" + kTxtWithoutUser}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // An empty message could pass the rows that expect no answer without testing anything.
        ASSERT_FALSE(row.message.empty());
        EXPECT_EQ(answersTo(row.message, row.addresses, row.userName), row.answers);
    }
}

TEST(MdnsResponderAnswers, UnicastAnswersEchoTheAskedName)
{
    MdnsServiceRecords records("_kesh._tcp.local.", "h1", "desk", "13", 43210);
    RecordingSink sink;
    // Differs from the service name only in case, so the echoed spelling shows which of the two
    // reached the sink.
    const Bytes message = questionMessage("_KESH._tcp.local.", kMdnsTypePtr, kMdnsUnicastBit | kMdnsClassIn);
    answerMessage(sink, message.data(), message.size(), records);
    // Comparing the whole vector also checks that the question led to exactly one answer. The sink
    // must get the name as asked, though the answer record carries the responder's spelling.
    EXPECT_EQ(sink.echoed, std::vector<std::string>{"_KESH._tcp.local."});
}

TEST(MdnsResponderAnswers, LanModeText)
{
    // 0 and 1 keep their own text. The other values tried, above the range as well as negative,
    // come out as "2".
    const std::pair<int, const char*> rows[] = {{0, "0"}, {1, "1"}, {2, "2"}, {3, "2"}, {-1, "2"}};
    for (const auto& row : rows) {
        EXPECT_EQ(mdnsLanModeText(row.first), row.second) << row.first;
    }
}

TEST(MdnsResponderAnswers, AnnouncementKeepsTheEmptyUserName)
{
    MdnsServiceRecords records("_kesh._tcp.local.", "h1", "desk", "13", 43210);
    // With true the empty username entry stays, giving six entries. With false it is dropped,
    // leaving the five keys of kTxtWithoutUser.
    EXPECT_EQ(records.txt(true).size(), 6u);
    EXPECT_EQ(records.txt(false).size(), 5u);
    records.setUserName("alice");
    // Once a name is set the entry is present with false as well, so the count rises from five to
    // six.
    EXPECT_EQ(records.txt(false).size(), 6u);
}
