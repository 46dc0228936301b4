// The interface scan over a fake interface list and a temporary sysfs folder, and the texts of addresses.
#include "discovery/mdnsengine.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A sysfs net folder: "eth*" and "wlan*" lead to a PCI device, "veth*", "docker*" and "lo" under "virtual";
// any other name has no link.
class SysfsFolder
{
public:
    SysfsFolder()
    {
        // mkdtemp writes the chosen name over the X characters, so it needs a buffer that can be
        // changed, not a literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "mdns-sysfs-XXXXXX").string();
        m_path = mkdtemp(pattern.data());
        const std::vector<std::pair<std::string, std::string>> links = {
            {"eth0", "../../devices/pci0000:00/0000:00:1f.6/net/eth0"},
            {"wlan0", "../../devices/pci0000:00/0000:00:14.3/net/wlan0"},
            {"veth0", "../../devices/virtual/net/veth0"},
            {"docker0", "../../devices/virtual/net/docker0"},
            {"lo", "../../devices/virtual/net/lo"},
        };
        // The targets need not exist: symlink stores only the text, and that text alone tells a
        // PCI device from a virtual one.
        for (const auto& link : links) {
            EXPECT_EQ(symlink(link.second.c_str(), (m_path + "/" + link.first).c_str()), 0);
        }
    }
    // remove_all deletes the links themselves and does not follow them.
    ~SysfsFolder() { std::filesystem::remove_all(m_path); }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

struct Entry
{
    std::string name;
    std::string address;
};

// A colon in the text selects IPv6, anything else IPv4. The address starts zeroed, so port and
// scope are 0 until a test sets them.
NetInterfaceAddress toInterfaceAddress(const Entry& entry)
{
    NetInterfaceAddress item{entry.name, {}, {}};
    if (entry.address.find(':') == std::string::npos) {
        auto* ipv4 = reinterpret_cast<sockaddr_in*>(&item.address);
        ipv4->sin_family = AF_INET;
        inet_pton(AF_INET, entry.address.c_str(), &ipv4->sin_addr);
    } else {
        auto* ipv6 = reinterpret_cast<sockaddr_in6*>(&item.address);
        ipv6->sin6_family = AF_INET6;
        inet_pton(AF_INET6, entry.address.c_str(), &ipv6->sin6_addr);
    }
    return item;
}

// Both functions capture copies, so the source stays usable after the arguments are gone, as it
// must when it is installed for the whole process.
MdnsInterfaceSource fakeSource(const std::vector<Entry>& entries, const std::string& sysfsNetRoot)
{
    MdnsInterfaceSource source;
    source.listInterfaces = [entries]() -> NetInterfaceList {
        std::vector<NetInterfaceAddress> list;
        for (const Entry& entry : entries) {
            list.push_back(toInterfaceAddress(entry));
        }
        return list;
    };
    source.sysfsNetRoot = [sysfsNetRoot] { return sysfsNetRoot; };
    return source;
}

// An address that was never set has family 0 and gives an empty text, which is why the tables
// write "" for no address.
template <typename Address> std::string text(const Address& address)
{
    return addressToText(reinterpret_cast<const sockaddr*>(&address), sizeof(address));
}

} // namespace

TEST(MdnsInterfaceScan, ServiceAddresses)
{
    struct Row
    {
        const char* name;
        std::vector<Entry> entries;
        std::string ipv4;
        std::string ipv6;
    };
    const std::vector<Row> rows = {
        {"only virtual",
         {{"veth0", "10.0.0.1"}, {"docker0", "172.17.0.1"}, {"veth0", "fd00::1"}},
         "10.0.0.1",
         "fd00::1"},
        {"physical after two virtual",
         {{"veth0", "10.0.0.1"},
          {"docker0", "172.17.0.1"},
          {"eth0", "192.168.1.5"},
          {"wlan0", "10.0.0.7"},
          {"docker0", "fd00::2"},
          {"eth0", "2001:db8::5"},
          {"wlan0", "2001:db8::7"}},
         "192.168.1.5",
         "2001:db8::5"},
        {"unreadable link stands in", {{"ghost", "192.0.2.1"}, {"ghost", "fe80::1"}}, "192.0.2.1", "fe80::1"},
        {"unreadable link is not physical", {{"ghost", "192.0.2.1"}, {"eth0", "192.168.1.5"}}, "192.168.1.5", ""},
        {"loopback skipped",
         {{"eth0", "127.0.0.1"}, {"eth0", "::1"}, {"eth0", "::ffff:127.0.0.1"}, {"lo", "127.0.1.1"}},
         "127.0.1.1",
         ""},
        {"nothing", {}, "", ""},
    };
    const SysfsFolder sysfs;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // With no room for sockets the call opens none, yet it still chooses the service
        // addresses. Each row has to replace the result of the one before: "nothing" must not keep
        // 127.0.1.1.
        EXPECT_EQ(openInterfaceSockets(nullptr, 0, fakeSource(row.entries, sysfs.path())), 0);
        const MdnsServiceAddresses service = mdnsServiceAddresses();
        EXPECT_EQ(text(service.ipv4), row.ipv4);
        EXPECT_EQ(text(service.ipv6), row.ipv6);
        EXPECT_EQ(service.ipv4.sin_family, row.ipv4.empty() ? 0 : AF_INET);
        EXPECT_EQ(service.ipv6.sin6_family, row.ipv6.empty() ? 0 : AF_INET6);
    }
}

TEST(MdnsInterfaceScan, LinesPrinted)
{
    const SysfsFolder sysfs;
    testing::internal::CaptureStdout();
    openInterfaceSockets(
        nullptr, 0,
        fakeSource({{"veth0", "10.0.0.1"}, {"veth0", "10.0.0.2"}, {"eth0", "192.168.1.5"}, {"eth0", "2001:db8::5"}},
                   sysfs.path()));
    MdnsInterfaceSource unreadable;
    // A default-made list stands for a failed read, unlike the empty vector of the "nothing" row,
    // which is a valid list without entries.
    unreadable.listInterfaces = [] { return NetInterfaceList(); };
    openInterfaceSockets(nullptr, 0, unreadable);
    // The lines may still sit in the stdio buffer and have to be written out before the capture is
    // read.
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Local IPv4 address: 10.0.0.1\n"
                                                      "Local IPv4 address: 192.168.1.5\n"
                                                      "Local IPv6 address: 2001:db8::5\n"
                                                      "Unable to get interface addresses\n");
    EXPECT_EQ(mdnsServiceAddresses().ipv4.sin_family, 0) << "an unreadable list leaves no service address";
}

TEST(MdnsInterfaceScan, MaximumOfZeroOpensNothing)
{
    const SysfsFolder sysfs;
    // The -1 shows whether the slot was written although the maximum is 0.
    int sockets[1] = {-1};
    EXPECT_EQ(openInterfaceSockets(sockets, 0, fakeSource({{"lo", "127.0.1.1"}}, sysfs.path())), 0);
    EXPECT_EQ(sockets[0], -1);
    EXPECT_EQ(text(mdnsServiceAddresses().ipv4), "127.0.1.1");
}

TEST(MdnsInterfaceScan, ProcessWideSource)
{
    const SysfsFolder sysfs;
    setMdnsInterfaceSource(fakeSource({{"veth0", "10.0.0.1"}, {"eth0", "192.168.1.5"}}, sysfs.path()));
    // Without a source argument the scan uses the one installed for the process.
    EXPECT_EQ(openInterfaceSockets(nullptr, 0), 0);
    EXPECT_EQ(text(mdnsServiceAddresses().ipv4), "192.168.1.5");
    // A default source is put back because the setting would otherwise reach later tests in the
    // same process. Its folder is the real sysfs one.
    setMdnsInterfaceSource(MdnsInterfaceSource());
    EXPECT_EQ(mdnsInterfaceSource().sysfsNetRoot(), "/sys/class/net");
}

TEST(MdnsAddressText, Table)
{
    struct Row
    {
        const char* address;
        uint16_t port;
        const char* scope;
        const char* text;
    };
    // Port 0 is left out of the text. IPv6 gets brackets only when a port follows, and the scope
    // name stays inside them. The scope rows use "lo" because it is an interface that a Linux
    // machine can be expected to have.
    const Row rows[] = {
        {"192.0.2.7", 0, nullptr, "192.0.2.7"},     {"192.0.2.7", 5353, nullptr, "192.0.2.7:5353"},
        {"2001:db8::7", 0, nullptr, "2001:db8::7"}, {"2001:db8::7", 5353, nullptr, "[2001:db8::7]:5353"},
        {"fe80::1", 0, "lo", "fe80::1%lo"},         {"fe80::1", 5353, "lo", "[fe80::1%lo]:5353"},
    };
    for (const Row& row : rows) {
        NetInterfaceAddress entry = toInterfaceAddress({"", row.address});
        auto* ipv4 = reinterpret_cast<sockaddr_in*>(&entry.address);
        auto* ipv6 = reinterpret_cast<sockaddr_in6*>(&entry.address);
        // The family can be read through the IPv4 pointer for both kinds, as it sits at the same
        // place in both structures.
        if (ipv4->sin_family == AF_INET) {
            ipv4->sin_port = htons(row.port);
        } else {
            ipv6->sin6_port = htons(row.port);
            ipv6->sin6_scope_id = row.scope ? if_nametoindex(row.scope) : 0;
        }
        EXPECT_EQ(addressToText(reinterpret_cast<const sockaddr*>(&entry.address), sizeof(entry.address)), row.text);
    }

    // A family that is neither IPv4 nor IPv6, and a null address, give an empty text.
    sockaddr unknown{};
    unknown.sa_family = AF_UNIX;
    EXPECT_EQ(addressToText(&unknown, sizeof(unknown)), "");
    EXPECT_EQ(addressToText(nullptr, 0), "");
}
