// mDNS engine: the interface scan, the process-wide service addresses and address texts.
#include "mdnsengine.h"

#include <netdb.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// Opens the mDNS sockets for this computer's interface addresses and picks one address per family
// to announce. openInterfaceSockets walks the interface list once and gives each address to the
// FamilyScan of its family; both scans fill one socket array through a shared count. The choices
// stay local until the walk ends and are then published together, so mdnsServiceAddresses doesn't
// return a half-finished scan. The interface source has its own mutex, held only while it is
// copied or replaced.
std::mutex sourceMutex; // covers currentSource
MdnsInterfaceSource currentSource;

std::mutex serviceAddressMutex; // covers serviceIpv4Address and serviceIpv6Address
sockaddr_in serviceIpv4Address{};
sockaddr_in6 serviceIpv6Address{};

bool isLoopback(const sockaddr_in& address)
{
    return address.sin_addr.s_addr == htonl(INADDR_LOOPBACK);
}

bool isLoopback(const sockaddr_in6& address)
{
    static const uint8_t mappedLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};
    return IN6_IS_ADDR_LOOPBACK(&address.sin6_addr) ||
           memcmp(&address.sin6_addr, mappedLoopback, sizeof(mappedLoopback)) == 0;
}

int openSocket(sockaddr_in address)
{
    // Port 0 lets the system choose a free port, since the opened socket binds the port given
    // here. The address is a copy, so the caller's stays unchanged.
    address.sin_port = 0;
    return openMdnsIpv4Socket(&address);
}

int openSocket(sockaddr_in6 address)
{
    address.sin6_port = 0;
    return openMdnsIpv6Socket(&address);
}

// The scan's state for one family: the service address and the sockets opened so far.
template <typename Address> struct FamilyScan
{
    const char* familyName; // "IPv4" or "IPv6"
    Address service{};
    bool servicePhysical = false;

    // The first physical address is the service address; until one is met the first virtual one stands in.
    bool offerServiceAddress(const Address& candidate, bool physical)
    {
        // Family 0 marks the value-initialized address, before any candidate was taken.
        const bool empty = reinterpret_cast<const sockaddr*>(&service)->sa_family == 0;
        // With virtual A, physical B and physical C in this order, A is taken, B replaces it and C
        // is refused. A second virtual address is refused too.
        if (!empty && (servicePhysical || !physical)) {
            return false;
        }
        service = candidate;
        servicePhysical = physical;
        return true;
    }

    void scan(const Address& address, bool physical, int* sockets, int maxSockets, int& count)
    {
        if (isLoopback(address)) {
            return;
        }
        // Offered before the socket limit is tested, so a full array doesn't keep a later physical
        // address from becoming the service address.
        const bool taken = offerServiceAddress(address, physical);
        bool opened = false;
        if (count < maxSockets) {
            const int sock = openSocket(address);
            if (sock >= 0) {
                // count advances only on success, so a failed open leaves its slot to the next
                // address; maxSockets limits both families together.
                sockets[count++] = sock;
                opened = true;
            }
        }
        if (taken || opened) {
            const std::string text = addressToText(reinterpret_cast<const sockaddr*>(&address), sizeof(address));
            printf("Local %s address: %.*s\n", familyName, static_cast<int>(text.size()), text.data());
        }
    }
};

} // namespace

void setMdnsInterfaceSource(MdnsInterfaceSource source)
{
    std::lock_guard<std::mutex> lock(sourceMutex);
    currentSource = std::move(source);
}

MdnsInterfaceSource mdnsInterfaceSource()
{
    std::lock_guard<std::mutex> lock(sourceMutex);
    // Returns a copy, so the source's functions run without the lock held.
    return currentSource;
}

int openInterfaceSockets(int* sockets, int maxSockets)
{
    return openInterfaceSockets(sockets, maxSockets, mdnsInterfaceSource());
}

int openInterfaceSockets(int* sockets, int maxSockets, const MdnsInterfaceSource& source)
{
    NetInterfaceList list = source.listInterfaces();
    // A failed listing doesn't end the scan: the loop runs over an empty list, both service
    // addresses are reset to family 0 and 0 is returned.
    if (!list) {
        printf("Unable to get interface addresses\n");
    }
    const std::string sysfsNetRoot = source.sysfsNetRoot();
    FamilyScan<sockaddr_in> ipv4{"IPv4"};
    FamilyScan<sockaddr_in6> ipv6{"IPv6"};
    int count = 0;
    for (const NetInterfaceAddress& entry : list.value_or(std::vector<NetInterfaceAddress>())) {
        const int family = entry.address.ss_family;
        if (family != AF_INET && family != AF_INET6) {
            continue;
        }
        const bool physical = interfaceLink(sysfsNetRoot, entry.name) == InterfaceLink::Physical;
        if (family == AF_INET) {
            ipv4.scan(reinterpret_cast<const sockaddr_in&>(entry.address), physical, sockets, maxSockets, count);
        } else {
            ipv6.scan(reinterpret_cast<const sockaddr_in6&>(entry.address), physical, sockets, maxSockets, count);
        }
    }
    // Taken only after the sockets are opened, and held for both assignments so that readers get a
    // pair from one scan.
    std::lock_guard<std::mutex> lock(serviceAddressMutex);
    serviceIpv4Address = ipv4.service;
    serviceIpv6Address = ipv6.service;
    return count;
}

MdnsServiceAddresses mdnsServiceAddresses()
{
    std::lock_guard<std::mutex> lock(serviceAddressMutex);
    return {serviceIpv4Address, serviceIpv6Address};
}

std::string addressToText(const sockaddr* address, socklen_t length)
{
    char host[NI_MAXHOST] = {};
    char service[NI_MAXSERV] = {};
    // The numeric flags keep getnameinfo from looking up host or service names.
    if (!address || (address->sa_family != AF_INET && address->sa_family != AF_INET6) ||
        getnameinfo(address, length, host, sizeof(host), service, sizeof(service), NI_NUMERICHOST | NI_NUMERICSERV) !=
            0) {
        return std::string();
    }
    const bool ipv6 = address->sa_family == AF_INET6;
    // Left in network byte order, as it is only compared with 0; the digits come from service.
    const uint16_t port = ipv6 ? reinterpret_cast<const sockaddr_in6*>(address)->sin6_port
                               : reinterpret_cast<const sockaddr_in*>(address)->sin_port;
    std::string text = host;
    if (port != 0) {
        // The brackets separate the address's own colons from the port: ::1 with port 5353 becomes
        // "[::1]:5353".
        text = ipv6 ? "[" + text + "]:" + service : text + ":" + service;
    }
    return text.substr(0, kMdnsAddressTextMax);
}
