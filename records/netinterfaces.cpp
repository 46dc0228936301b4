// The interface list from getifaddrs and the link kind from the sysfs net folder.
#include "netinterfaces.h"

#include <cstring>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

namespace {

// The bytes to copy for a family; 0 marks a family that readNetInterfaces leaves out.
socklen_t addressLength(int family)
{
    switch (family) {
    case AF_INET:
        return sizeof(sockaddr_in);
    case AF_INET6:
        return sizeof(sockaddr_in6);
    default:
        return 0;
    }
}

} // namespace

NetInterfaceList readNetInterfaces()
{
    ifaddrs* entries = nullptr;
    if (getifaddrs(&entries) != 0) {
        return std::nullopt;
    }
    std::vector<NetInterfaceAddress> list;
    for (const ifaddrs* entry = entries; entry; entry = entry->ifa_next) {
        // getifaddrs gives a null ifa_addr for an interface without an address.
        const socklen_t length = entry->ifa_addr ? addressLength(entry->ifa_addr->sa_family) : 0;
        if (length == 0) {
            continue;
        }
        // The empty braces zero both storages, so a netmask that isn't copied below keeps family
        // 0.
        NetInterfaceAddress item{entry->ifa_name, {}, {}};
        memcpy(&item.address, entry->ifa_addr, length);
        // length was taken from the address's family, so it fits the netmask only when the
        // families match.
        if (entry->ifa_netmask && entry->ifa_netmask->sa_family == entry->ifa_addr->sa_family) {
            memcpy(&item.netmask, entry->ifa_netmask, length);
        }
        list.push_back(item);
    }
    freeifaddrs(entries);
    return list;
}

InterfaceLink interfaceLink(const std::string& sysfsNetRoot, const std::string& name)
{
    const std::string link = sysfsNetRoot + '/' + name;
    char target[4096];
    // readlink writes no terminating NUL, so one byte is kept free for it.
    const ssize_t length = readlink(link.c_str(), target, sizeof(target) - 1);
    if (length < 0) {
        return InterfaceLink::Unreadable;
    }
    target[length] = '\0';
    // For example, "../../devices/virtual/net/lo" is Virtual.
    return strstr(target, "/virtual") ? InterfaceLink::Virtual : InterfaceLink::Physical;
}
