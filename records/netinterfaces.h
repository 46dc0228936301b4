// The system's network interfaces in plain C++: their IPv4 and IPv6 addresses and the kind of each link.
#pragma once

#include <sys/socket.h>

#include <optional>
#include <string>
#include <vector>

// One IPv4 or IPv6 address of the interface list.
struct NetInterfaceAddress
{
    std::string name;
    sockaddr_storage address;
    sockaddr_storage netmask; // family 0 when the system gives none
};

// The entries in the system's order, or nothing when the list can't be read.
using NetInterfaceList = std::optional<std::vector<NetInterfaceAddress>>;

// Every IPv4 and IPv6 address of the system's interface list; other families are left out.
NetInterfaceList readNetInterfaces();

enum class InterfaceLink
{
    Physical,
    Virtual,
    Unreadable // errno tells why
};

// An interface is physical when its link under sysfsNetRoot can be read and its target is not under "/virtual".
InterfaceLink interfaceLink(const std::string& sysfsNetRoot, const std::string& name);
