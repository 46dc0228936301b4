// mDNS responder: the service sockets, the announcement, the passes and the answers to received questions.
#include "mdnsresponder.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <unordered_map>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxServiceSockets = 2;

bool hasFamily(const sockaddr_storage& address, int family)
{
    return address.ss_family == family;
}

// The address bytes of an IPv4 or IPv6 socket address.
const uint8_t* addressBytes(const void* address)
{
    if (static_cast<const sockaddr*>(address)->sa_family == AF_INET6) {
        return reinterpret_cast<const uint8_t*>(&static_cast<const sockaddr_in6*>(address)->sin6_addr);
    }
    return reinterpret_cast<const uint8_t*>(&static_cast<const sockaddr_in*>(address)->sin_addr);
}

// Whether address and sender, of one family, share the network of netmask; without a netmask only the address
// itself is its network.
bool sameNetwork(const sockaddr_storage& address, const sockaddr_storage& netmask, const sockaddr* sender)
{
    const uint8_t* own = addressBytes(&address);
    const uint8_t* other = addressBytes(sender);
    const uint8_t* mask = netmask.ss_family == address.ss_family ? addressBytes(&netmask) : nullptr;
    const size_t length = address.ss_family == AF_INET6 ? 16 : 4;
    for (size_t i = 0; i < length; ++i) {
        if (((own[i] ^ other[i]) & (mask ? mask[i] : 0xFF)) != 0) {
            return false;
        }
    }
    return true;
}

// What the arrival interface tells about one datagram: the addresses to answer with, and whether the sender is on
// one of its networks (an IPv6 link-local sender always is).
struct ArrivalView
{
    sockaddr_in ipv4{};
    sockaddr_in6 ipv6{};
    bool senderOnLink = false;
};

// The last address of each family on the interface, preferring the last one on the sender's network.
ArrivalView arrivalView(const std::vector<NetInterfaceAddress>& list, const std::string& interface,
                        const sockaddr* sender)
{
    ArrivalView view;
    bool ipv4OnLink = false;
    bool ipv6OnLink = false;
    const auto take = [&](auto& chosen, bool& chosenOnLink, const sockaddr_storage& address, bool onLink) {
        if (onLink || !chosenOnLink) {
            memcpy(&chosen, &address, sizeof(chosen));
            chosenOnLink = onLink;
        }
    };
    for (const NetInterfaceAddress& entry : list) {
        if (entry.name != interface) {
            continue;
        }
        const bool sameFamily = hasFamily(entry.address, sender->sa_family);
        const bool onLink = sameFamily && sameNetwork(entry.address, entry.netmask, sender);
        view.senderOnLink = view.senderOnLink || onLink;
        if (hasFamily(entry.address, AF_INET)) {
            take(view.ipv4, ipv4OnLink, entry.address, onLink);
        } else if (hasFamily(entry.address, AF_INET6)) {
            take(view.ipv6, ipv6OnLink, entry.address, onLink);
        }
    }
    if (sender->sa_family == AF_INET6 &&
        IN6_IS_ADDR_LINKLOCAL(&reinterpret_cast<const sockaddr_in6*>(sender)->sin6_addr)) {
        view.senderOnLink = true;
    }
    return view;
}

// The name of the interface that a datagram came in on; false without one.
bool interfaceName(unsigned index, std::string& name)
{
    char text[IF_NAMESIZE];
    if (index == 0) {
        return false;
    }
    if (!if_indextoname(index, text)) {
        fprintf(stderr, "Index %d : No such device\n", static_cast<int>(index));
        return false;
    }
    name = text;
    return true;
}

// Joins the group of the socket's family on every interface address of that family; joins that fail (the group
// is already joined there) are passed over.
void rejoinGroups(int socket, const NetInterfaceList& list)
{
    sockaddr_storage own{};
    socklen_t ownLength = sizeof(own);
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&own), &ownLength) != 0) {
        printf("getsockname error:%s\n", strerror(errno));
        return;
    }
    if (!list) {
        printf("getifaddrs error:%s\n", strerror(errno));
        return;
    }
    const sockaddr_storage group = mdnsGroupAddress(own.ss_family);
    for (const NetInterfaceAddress& entry : *list) {
        if (!hasFamily(entry.address, own.ss_family)) {
            continue;
        }
        if (own.ss_family == AF_INET6) {
            ipv6_mreq request{reinterpret_cast<const sockaddr_in6&>(group).sin6_addr,
                              if_nametoindex(entry.name.c_str())};
            setsockopt(socket, IPPROTO_IPV6, IPV6_ADD_MEMBERSHIP, &request, sizeof(request));
        } else {
            ip_mreq request{reinterpret_cast<const sockaddr_in&>(group).sin_addr,
                            reinterpret_cast<const sockaddr_in&>(entry.address).sin_addr};
            setsockopt(socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof(request));
        }
    }
}

// The IPv4 and IPv6 service sockets on port 5353; returns how many opened.
int openServiceSockets(int (&sockets)[kMaxServiceSockets])
{
    int count = 0;
    sockaddr_in ipv4{};
    ipv4.sin_family = AF_INET;
    ipv4.sin_port = htons(kMdnsPort);
    sockaddr_in6 ipv6{};
    ipv6.sin6_family = AF_INET6;
    ipv6.sin6_port = htons(kMdnsPort);
    for (const int sock : {openMdnsIpv4Socket(&ipv4), openMdnsIpv6Socket(&ipv6)}) {
        if (sock >= 0) {
            sockets[count++] = sock;
        }
    }
    return count;
}

// Remembers when each name was last multicast on each interface.
class MulticastLimiter
{
public:
    bool allow(unsigned interfaceIndex, std::string_view name, Clock::time_point now)
    {
        std::string key(name);
        for (char& c : key) {
            c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
        m_sent.erase(std::remove_if(m_sent.begin(), m_sent.end(),
                                    [now](const Sent& sent) { return now - sent.at >= kMdnsMulticastInterval; }),
                     m_sent.end());
        for (const Sent& sent : m_sent) {
            if (sent.interfaceIndex == interfaceIndex && sent.name == key) {
                return false;
            }
        }
        m_sent.push_back({interfaceIndex, std::move(key), now});
        return true;
    }

private:
    struct Sent
    {
        unsigned interfaceIndex;
        std::string name;
        Clock::time_point at;
    };
    std::vector<Sent> m_sent;
};

// Remembers when each source was last answered by unicast about each name and type, so that a flood of questions
// is not turned into a flood of answers: one answer a second at most (RFC 6762, section 6).
class UnicastLimiter
{
public:
    bool allow(const sockaddr_storage& source, std::string_view name, uint16_t type, Clock::time_point now)
    {
        std::string key(reinterpret_cast<const char*>(addressBytes(&source)), source.ss_family == AF_INET6 ? 16 : 4);
        key += static_cast<char>(type >> 8);
        key += static_cast<char>(type & 0xFF);
        for (const char c : name) {
            key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
        sweep(now);
        const auto sent = m_sent.find(key);
        if (sent != m_sent.end() && now - sent->second < kMdnsUnicastInterval) {
            return false;
        }
        m_sent[key] = now;
        return true;
    }

private:
    // Past this many entries the old ones go, once an interval; past the hard limit all go, so that questions from
    // many sources cost bounded memory.
    static constexpr size_t kSweepSize = 4096;
    static constexpr size_t kMaxEntries = 65536;

    void sweep(Clock::time_point now)
    {
        if (m_sent.size() < kSweepSize || now - m_lastSweep < kMdnsUnicastInterval) {
            return;
        }
        m_lastSweep = now;
        for (auto entry = m_sent.begin(); entry != m_sent.end();) {
            entry = now - entry->second >= kMdnsUnicastInterval ? m_sent.erase(entry) : std::next(entry);
        }
        if (m_sent.size() >= kMaxEntries) {
            m_sent.clear();
        }
    }

    std::unordered_map<std::string, Clock::time_point> m_sent;
    Clock::time_point m_lastSweep;
};

class Responder : public MdnsAnswerSink
{
public:
    Responder(MdnsServiceRecords& records, MdnsStopTest isStopped, MdnsTextCallback userName, MdnsTextCallback lanMode,
              void* context)
        : m_records(records), m_isStopped(context ? isStopped : nullptr), m_userName(context ? userName : nullptr),
          m_lanMode(context ? lanMode : nullptr), m_context(context), m_buffer(kMdnsServiceBufferSize)
    {
    }

    void announce(const int* sockets, int count);
    void run(const int* sockets, int count);
    void answer(const MdnsQuestion& question, bool unicast, const MdnsRecord& answer,
                const std::vector<MdnsRecord>& additional) override;

private:
    void refreshValues();
    void refreshInterfaces(const int* sockets, int count);
    void receive(int socket);

    MdnsServiceRecords& m_records;
    MdnsStopTest m_isStopped;
    MdnsTextCallback m_userName;
    MdnsTextCallback m_lanMode;
    void* m_context;
    std::vector<uint8_t> m_buffer;
    uint8_t m_answerBuffer[kMdnsAnswerBufferSize];
    MulticastLimiter m_limiter;
    UnicastLimiter m_unicastLimiter;
    // Listed once a pass, not for each datagram: a flood of questions would otherwise spend the thread on listings
    // and the questions of other hosts would be dropped unread.
    NetInterfaceList m_interfaces;
    Clock::time_point m_interfacesListed;

    // The datagram being answered.
    int m_socket = -1;
    MdnsArrival m_arrival;
};

void Responder::refreshValues()
{
    if (m_userName) {
        m_records.setUserName(m_userName(m_context));
    }
    if (m_lanMode) {
        m_records.setLanMode(m_lanMode(m_context));
    }
}

void Responder::announce(const int* sockets, int count)
{
    refreshValues();
    const MdnsServiceAddresses service = mdnsServiceAddresses();
    m_records.setAddresses(service.ipv4, service.ipv6);
    std::vector<MdnsRecord> additional = {m_records.srv()};
    if (m_records.hasIpv4()) {
        additional.push_back(m_records.a());
    }
    if (m_records.hasIpv6()) {
        additional.push_back(m_records.aaaa());
    }
    const std::vector<MdnsRecord> txt = m_records.txt(true);
    additional.insert(additional.end(), txt.begin(), txt.end());
    for (int i = 0; i < count; ++i) {
        answerMulticast(sockets[i], m_buffer.data(), m_buffer.size(), kMdnsUnicastBit | kMdnsClassIn, additional.data(),
                        additional.size(), m_records.ptr());
    }
}

void Responder::run(const int* sockets, int count)
{
    pollfd waits[kMaxServiceSockets];
    refreshInterfaces(sockets, count);
    for (;;) {
        if (Clock::now() - m_interfacesListed >= std::chrono::milliseconds(kMdnsPassIntervalMs)) {
            refreshInterfaces(sockets, count);
        }
        for (int i = 0; i < count; ++i) {
            waits[i] = {sockets[i], POLLIN, 0};
        }
        if (m_isStopped && m_isStopped(m_context)) {
            return;
        }
        const int ready = poll(waits, count, m_isStopped ? kMdnsPassIntervalMs : -1);
        if (ready < 0 && errno != EINTR) {
            return;
        }
        for (int i = 0; ready > 0 && i < count; ++i) {
            if (waits[i].revents != 0) {
                receive(sockets[i]);
            }
        }
    }
}

// Lists the interfaces and joins the group on any that came since.
void Responder::refreshInterfaces(const int* sockets, int count)
{
    m_interfaces = mdnsInterfaceSource().listInterfaces();
    m_interfacesListed = Clock::now();
    for (int i = 0; i < count; ++i) {
        rejoinGroups(sockets[i], m_interfaces);
    }
}

// Reads one datagram and answers it when its sender is on a network of the interface it came in on.
void Responder::receive(int socket)
{
    const size_t received = receiveMdnsDatagram(socket, m_buffer.data(), m_buffer.size(), m_arrival);
    std::string interface;
    if (received == 0 || !interfaceName(m_arrival.interfaceIndex, interface) || !m_interfaces) {
        return;
    }
    const ArrivalView view =
        arrivalView(*m_interfaces, interface, reinterpret_cast<const sockaddr*>(&m_arrival.sender));
    if (!view.senderOnLink) {
        return;
    }
    refreshValues();
    m_records.setAddresses(view.ipv4, view.ipv6);
    m_socket = socket;
    answerMessage(*this, m_buffer.data(), received, m_records);
}

void Responder::answer(const MdnsQuestion& question, bool unicast, const MdnsRecord& answer,
                       const std::vector<MdnsRecord>& additional)
{
    if (unicast) {
        if (!m_unicastLimiter.allow(m_arrival.sender, answer.name, answer.type, Clock::now())) {
            return;
        }
        answerUnicast(m_socket, reinterpret_cast<const sockaddr*>(&m_arrival.sender), m_arrival.senderLength,
                      question.id, question.type, question.name, answer, additional.data(), additional.size(),
                      m_arrival.interfaceIndex);
    } else if (m_limiter.allow(m_arrival.interfaceIndex, answer.name, Clock::now())) {
        answerMulticast(m_socket, m_answerBuffer, sizeof(m_answerBuffer), kMdnsClassIn, additional.data(),
                        additional.size(), answer, m_arrival.interfaceIndex);
    }
}

} // namespace

int mdnsServiceLoop(const char* hostId, const char* serviceType, const char* devName, const char* pv, int port,
                    MdnsStopTest isStopped, MdnsTextCallback userName, MdnsTextCallback lanMode, void* context)
{
    if (!serviceType || *serviceType == '\0') {
        printf("Invalid service name\n");
        return -1;
    }
    openInterfaceSockets(nullptr, 0);
    int sockets[kMaxServiceSockets];
    const int count = openServiceSockets(sockets);
    if (count == 0) {
        printf("Failed to open any client sockets\n");
        return -1;
    }
    printf("Opened %d socket%s for mDNS service\n", count, "s");
    std::string service = serviceType;
    if (service.back() != '.') {
        service += '.';
    }
    printf("Service mDNS: %s:%d\n", service.c_str(), port);
    printf("Hostname: %s\n", hostId ? hostId : "");
    fflush(stdout);

    MdnsServiceRecords records(service, hostId ? hostId : "", devName ? devName : "", pv ? pv : "",
                               static_cast<uint16_t>(port));
    Responder responder(records, isStopped, userName, lanMode, context);
    responder.announce(sockets, count);
    responder.run(sockets, count);

    for (int i = 0; i < count; ++i) {
        close(sockets[i]);
    }
    printf("Closed socket%s\n", "s");
    fflush(stdout);
    return 0;
}
