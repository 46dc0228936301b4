// The query's record callback: one MdnsDevice per sender, filled from TXT, SRV and A records.
#include "discovery/mdnsquery.h"
#include "hexfixture.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Owner name of the TXT and SRV records; the A records belong to h1.local, the target that srv()
// names.
const std::string kInstance = "h1._kesh._tcp.local";

// Network byte order, high byte first: 43210 is 0xA8CA and becomes A8 CA.
void append16(Bytes& bytes, uint16_t value)
{
    bytes.push_back(static_cast<uint8_t>(value >> 8));
    bytes.push_back(static_cast<uint8_t>(value));
}

// A record written plainly, without compression.
Bytes record(uint16_t type, const Bytes& data, const std::string& owner = kInstance)
{
    Bytes bytes;
    size_t start = 0;
    while (start < owner.size()) {
        // Each label is written as its length and its characters, so "h1.local" becomes 2 h1 5
        // local 0. After the last label find gives npos, which min turns into the end of the name;
        // start then lies beyond the size and the loop ends.
        const size_t dot = std::min(owner.find('.', start), owner.size());
        bytes.push_back(static_cast<uint8_t>(dot - start));
        bytes.insert(bytes.end(), owner.begin() + start, owner.begin() + dot);
        start = dot + 1;
    }
    bytes.push_back(0);
    append16(bytes, type);
    append16(bytes, kMdnsClassIn);
    // The time to live is 32 bits wide, written as two halves: 0 and 2 make two seconds.
    append16(bytes, 0);
    append16(bytes, 2);
    append16(bytes, static_cast<uint16_t>(data.size()));
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

// Each string follows a single length byte, so a string may have at most 255 bytes.
Bytes txt(const std::vector<std::string>& strings)
{
    Bytes data;
    for (const std::string& text : strings) {
        data.push_back(static_cast<uint8_t>(text.size()));
        data.insert(data.end(), text.begin(), text.end());
    }
    return record(kMdnsTypeTxt, data);
}

Bytes srv(uint16_t port)
{
    // Priority and weight, both zero, come before the port.
    Bytes data = {0, 0, 0, 0};
    append16(data, port);
    const Bytes target = {2, 'h', '1', 5, 'l', 'o', 'c', 'a', 'l', 0};
    data.insert(data.end(), target.begin(), target.end());
    return record(kMdnsTypeSrv, data);
}

Bytes a(uint8_t last)
{
    return record(kMdnsTypeA, {192, 0, 2, last}, "h1.local");
}

// A reply datagram with these answers.
Bytes reply(const std::vector<Bytes>& answers)
{
    // Id 0, the flags of an authoritative response, and no questions. The answer count follows,
    // then zero authority and additional records.
    Bytes bytes = {0x00, 0x00, 0x84, 0x00, 0x00, 0x00};
    append16(bytes, static_cast<uint16_t>(answers.size()));
    append16(bytes, 0);
    append16(bytes, 0);
    for (const Bytes& answer : answers) {
        bytes.insert(bytes.end(), answer.begin(), answer.end());
    }
    return bytes;
}

struct Datagram
{
    uint16_t senderPort;
    Bytes bytes;
};

// All datagrams go into one list, each parsed against the same head. The sender's IP address is
// fixed, so the port alone makes two datagrams come from different senders.
MdnsDeviceList receive(const std::vector<Datagram>& datagrams)
{
    MdnsDeviceList list(newMdnsDevice());
    for (const Datagram& datagram : datagrams) {
        sockaddr_in sender{};
        sender.sin_family = AF_INET;
        sender.sin_port = htons(datagram.senderPort);
        inet_pton(AF_INET, "192.0.2.9", &sender.sin_addr);
        parseReply(datagram.bytes.data(), datagram.bytes.size(), reinterpret_cast<const sockaddr*>(&sender),
                   sizeof(sender), onQueryRecord, list.head(), 0);
    }
    return list;
}

MdnsDeviceList receive(const Bytes& datagram)
{
    return receive(std::vector<Datagram>{{5353, datagram}});
}

std::vector<std::string> numbered(const std::string& prefix, int count)
{
    std::vector<std::string> strings;
    for (int i = 0; i < count; ++i) {
        strings.push_back(prefix + std::to_string(i));
    }
    return strings;
}

} // namespace

TEST(MdnsQueryRecords, TxtPairs)
{
    struct Row
    {
        const char* name;
        std::vector<Bytes> answers;
        std::string hostid;
        std::string pv;
        std::string devname;
    };
    const std::string hostid60(60, 'h');
    // The last value of a key wins, but an empty one does not erase what is there. A 60-character
    // host id is cut to 49 characters. Keys match by their beginning, so "pvx" fills pv. Of 200
    // strings numbered from 0 only the first 128 are read, which leaves devname at 127.
    const std::vector<Row> rows = {
        {"pv", {txt({"pv=13"})}, "", "13", ""},
        {"empty value leaves the field", {txt({"hostid=h1"}), txt({"hostid="})}, "h1", "", ""},
        {"60-character host id", {txt({"hostid=" + hostid60})}, hostid60.substr(0, 49), "", ""},
        {"key beginning with pv", {txt({"pvx=14"})}, "", "14", ""},
        {"non-printable byte in the key", {txt({"p\x01v=13", std::string("hostid\x7f=h2")})}, "", "", ""},
        {"no equals sign", {txt({"pv13", "hostid"})}, "", "", ""},
        {"key starting with equals", {txt({"=pv=13"})}, "", "", ""},
        {"later value replaces", {txt({"pv=12", "pv=13"})}, "", "13", ""},
        {"value with any bytes", {txt({"devname=desk \xe6\xb5\x8b=x"})}, "", "", "desk \xe6\xb5\x8b=x"},
        {"200 strings, 128 read", {txt(numbered("devname=", 200))}, "", "", "127"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const MdnsDeviceList list = receive(reply(row.answers));
        const MdnsDevice* device = list.head()->next;
        // A sender gets its record even when none of its strings can be used, as in the row
        // without an equals sign.
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->hostid, row.hostid);
        EXPECT_EQ(device->pv, row.pv);
        EXPECT_EQ(device->devname, row.devname);
    }
}

TEST(MdnsQueryRecords, AllKnownKeys)
{
    const MdnsDeviceList list = receive(reply(
        {txt({"hostid=h1", "devname=desk", "devtype=pc_nexo", "username=user1", "onlyuid=2", "pv=13", "other=x"})}));
    const MdnsDevice& device = *list.head()->next;
    EXPECT_STREQ(device.senderAddress, "192.0.2.9:5353");
    EXPECT_STREQ(device.hostid, "h1");
    EXPECT_STREQ(device.devname, "desk");
    EXPECT_STREQ(device.devtype, "pc_nexo");
    EXPECT_STREQ(device.username, "user1");
    EXPECT_STREQ(device.onlyuid, "2");
    EXPECT_STREQ(device.pv, "13");
}

TEST(MdnsQueryRecords, FirstAddressAndFirstNonZeroPort)
{
    // Unlike TXT values, the first usable one stays: port 0 is passed over, 43210 is taken and
    // 5000 ignored, and address 7 is kept over 8.
    const MdnsDeviceList list = receive(reply({srv(0), a(7), srv(43210), a(8), srv(5000)}));
    const MdnsDevice& device = *list.head()->next;
    EXPECT_STREQ(device.ip, "192.0.2.7");
    EXPECT_EQ(device.port, 43210);
    EXPECT_EQ(device.next, nullptr) << "one sender, one record";
}

TEST(MdnsQueryRecords, MalformedAddressFillsNothing)
{
    // Since the first address is kept, a three-byte one that was wrongly stored would keep the
    // good one out.
    const MdnsDeviceList list = receive(reply({record(kMdnsTypeA, {192, 0, 2}, "h1.local"), a(7)}));
    EXPECT_STREQ(list.head()->next->ip, "192.0.2.7");
}

TEST(MdnsQueryRecords, FixtureAnswerGivesOneDevice)
{
    const MdnsDeviceList list = receive(readHexFixture(std::string(MDNS_FIXTURE_DIR) + "/answer_srv_a_txt.hex"));
    const MdnsDevice& device = *list.head()->next;
    EXPECT_STREQ(device.ip, "192.0.2.7");
    EXPECT_EQ(device.port, 43210);
    EXPECT_STREQ(device.hostid, "h1");
    EXPECT_STREQ(device.pv, "13");
    EXPECT_STREQ(device.onlyuid, "2");
}

TEST(MdnsQueryRecords, SendersAreCappedAt128)
{
    std::vector<Datagram> datagrams;
    // Port 129 arrives when 128 senders are already listed and is dropped. The extra datagram from
    // port 1 adds no record, so it still gets through.
    for (uint16_t port = 1; port <= 129; ++port) {
        datagrams.push_back({port, reply({txt({"hostid=h" + std::to_string(port)})})});
    }
    datagrams.push_back({1, reply({txt({"pv=13"})})});
    const MdnsDeviceList list = receive(datagrams);
    int records = 0;
    const MdnsDevice* oldest = nullptr;
    for (const MdnsDevice* device = list.head()->next; device; device = device->next) {
        ++records;
        oldest = device;
    }
    EXPECT_EQ(records, 128);
    EXPECT_STREQ(list.head()->next->hostid, "h128") << "newest sender first";
    EXPECT_STREQ(oldest->hostid, "h1");
    EXPECT_STREQ(oldest->pv, "13") << "a known sender is still filled";
}

TEST(MdnsQueryRecords, HeadStaysEmpty)
{
    const MdnsDeviceList list = receive(reply({txt({"hostid=h1", "pv=13"}), a(7)}));
    // The head is only the anchor of the list; records of senders begin at its next.
    const MdnsDevice& head = *list.head();
    EXPECT_STREQ(head.hostid, "");
    EXPECT_STREQ(head.ip, "");
    EXPECT_STREQ(head.pv, "");
    EXPECT_EQ(head.port, 0);
}

TEST(MdnsQueryRecords, ListOwnership)
{
    MdnsDeviceList first = receive(reply({txt({"hostid=h1"})}));
    MdnsDeviceList second = std::move(first);
    // Moving hands over the whole chain and leaves the source without a head, so it is freed only
    // once.
    EXPECT_EQ(first.head(), nullptr);
    int records = 0;
    for (const MdnsDevice& device : second) {
        (void)device;
        ++records;
    }
    EXPECT_EQ(records, 2) << "the head and one sender";
    // After release the list no longer owns the chain, and the caller has to free it.
    MdnsDevice* head = second.release();
    EXPECT_EQ(second.head(), nullptr);
    freeMdnsDeviceList(head);
}
