// mDNS engine: the multicast sockets, the sends (to the group or one address, through a chosen interface) and the
// receipt of one datagram with its arrival.
#include "mdnsengine.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstring>

namespace {

const char* const kIpv4Group = "224.0.0.251";
const char* const kIpv6Group = "ff02::fb";
// A receipt asks for one packet-info message only, so this leaves ample room; control data that
// does not fit would be cut off by the kernel.
constexpr size_t kMdnsControlSize = 4096;

// The option length given to the kernel is the size of T, so each call must choose T to suit the
// option. The result is dropped, which is why the group memberships call setsockopt directly.
template <typename T> void setOption(int socket, int level, int name, T value)
{
    setsockopt(socket, level, name, &value, sizeof(value));
}

// Options shared by both families; failures don't matter.
void setReuse(int socket)
{
    // Both options must be set before bind, since they let this socket share its port with other
    // sockets on the same computer.
    setOption(socket, SOL_SOCKET, SO_REUSEADDR, 1);
    setOption(socket, SOL_SOCKET, SO_REUSEPORT, 1);
}

// Writes one control message into control; returns the room it takes.
template <typename T> size_t putControl(char* control, int level, int type, const T& value)
{
    // control must be aligned for a cmsghdr and have CMSG_SPACE(sizeof(value)) bytes. The header
    // stores CMSG_LEN, which leaves out the padding at the end, while the returned CMSG_SPACE
    // includes it and serves as msg_controllen.
    cmsghdr* header = reinterpret_cast<cmsghdr*>(control);
    header->cmsg_level = level;
    header->cmsg_type = type;
    header->cmsg_len = CMSG_LEN(sizeof(value));
    memcpy(CMSG_DATA(header), &value, sizeof(value));
    return CMSG_SPACE(sizeof(value));
}

// Takes over the socket: it is closed when bind fails, so the open functions can return this
// result directly.
int finishSocket(int socket, const sockaddr* bindAddress, socklen_t length)
{
    if (bind(socket, bindAddress, length) != 0) {
        close(socket);
        return -1;
    }
    // F_SETFL replaces the whole set of status flags, so the present ones are read first.
    // Non-blocking mode makes a receipt with nothing waiting return at once.
    const int flags = fcntl(socket, F_GETFL, 0);
    fcntl(socket, F_SETFL, flags | O_NONBLOCK);
    return socket;
}

} // namespace

// With an address, its IP selects the interface and its port is bound. With null, the system
// chooses the interface, and port 0 makes it choose a free port. The caller owns the returned
// socket; -1 means nothing stayed open.
int openMdnsIpv4Socket(const sockaddr_in* address)
{
    const int sock = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (sock < 0) {
        return -1;
    }
    setReuse(sock);
    // A time-to-live of 1 keeps group datagrams on the local link, as routers do not forward them.
    setOption<unsigned char>(sock, IPPROTO_IP, IP_MULTICAST_TTL, 1);
    setOption<unsigned char>(sock, IPPROTO_IP, IP_MULTICAST_LOOP, 1);
    // Makes the kernel attach the arrival interface and the destination address, which
    // receiveMdnsDatagram reads from the control data.
    setOption(sock, IPPROTO_IP, IP_PKTINFO, 1);

    ip_mreq request{};
    inet_pton(AF_INET, kIpv4Group, &request.imr_multiaddr);
    request.imr_interface.s_addr = address ? address->sin_addr.s_addr : htonl(INADDR_ANY);
    if (setsockopt(sock, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof(request)) != 0) {
        close(sock);
        return -1;
    }
    if (address) {
        setOption(sock, IPPROTO_IP, IP_MULTICAST_IF, address->sin_addr);
    }

    sockaddr_in bindAddress{};
    bindAddress.sin_family = AF_INET;
    // Binds to any address even when one was given: on Linux a socket bound to a unicast address
    // gets no datagrams sent to the group.
    bindAddress.sin_addr.s_addr = htonl(INADDR_ANY);
    bindAddress.sin_port = address ? address->sin_port : 0;
    return finishSocket(sock, reinterpret_cast<const sockaddr*>(&bindAddress), sizeof(bindAddress));
}

int openMdnsIpv6Socket(const sockaddr_in6* address)
{
    const int sock = socket(AF_INET6, SOCK_DGRAM, IPPROTO_UDP);
    if (sock < 0) {
        return -1;
    }
    setReuse(sock);
    setOption(sock, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, 1);
    setOption<unsigned int>(sock, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, 1);
    setOption(sock, IPPROTO_IPV6, IPV6_RECVPKTINFO, 1);
    // A dual-stack socket would also take the IPv4 datagrams that the IPv4 socket answers.
    setOption(sock, IPPROTO_IPV6, IPV6_V6ONLY, 1);

    ipv6_mreq request{};
    inet_pton(AF_INET6, kIpv6Group, &request.ipv6mr_multiaddr);
    // Index 0 lets the system choose the interface on which the group is joined.
    request.ipv6mr_interface = 0;
    if (setsockopt(sock, IPPROTO_IPV6, IPV6_ADD_MEMBERSHIP, &request, sizeof(request)) != 0) {
        close(sock);
        return -1;
    }
    if (address) {
        setOption<unsigned int>(sock, IPPROTO_IPV6, IPV6_MULTICAST_IF, 0);
    }

    sockaddr_in6 bindAddress{};
    bindAddress.sin6_family = AF_INET6;
    bindAddress.sin6_addr = in6addr_any;
    if (address) {
        bindAddress.sin6_port = address->sin6_port;
        bindAddress.sin6_scope_id = address->sin6_scope_id;
    }
    return finishSocket(sock, reinterpret_cast<const sockaddr*>(&bindAddress), sizeof(bindAddress));
}

// Any family other than AF_INET6 gets the IPv4 group; mdnsAddressLength falls back the same way,
// so address and length agree.
sockaddr_storage mdnsGroupAddress(int family)
{
    sockaddr_storage group{};
    if (family == AF_INET6) {
        auto* ipv6 = reinterpret_cast<sockaddr_in6*>(&group);
        ipv6->sin6_family = AF_INET6;
        ipv6->sin6_port = htons(kMdnsPort);
        inet_pton(AF_INET6, kIpv6Group, &ipv6->sin6_addr);
    } else {
        auto* ipv4 = reinterpret_cast<sockaddr_in*>(&group);
        ipv4->sin_family = AF_INET;
        ipv4->sin_port = htons(kMdnsPort);
        inet_pton(AF_INET, kIpv4Group, &ipv4->sin_addr);
    }
    return group;
}

socklen_t mdnsAddressLength(const sockaddr* address)
{
    return address->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

int sendToMdnsGroup(int socket, const void* data, size_t size, unsigned interfaceIndex)
{
    sockaddr_storage own{};
    socklen_t ownLength = sizeof(own);
    // The socket's own family decides between the IPv4 and the IPv6 group, so callers need not
    // pass it.
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&own), &ownLength) != 0) {
        return -1;
    }
    const sockaddr_storage group = mdnsGroupAddress(own.ss_family);
    return sendMdnsDatagram(socket, data, size, reinterpret_cast<const sockaddr*>(&group), interfaceIndex);
}

int sendMdnsDatagram(int socket, const void* data, size_t size, const sockaddr* destination, unsigned interfaceIndex)
{
    iovec payload{const_cast<void*>(data), size};
    msghdr message{};
    message.msg_name = const_cast<sockaddr*>(destination);
    message.msg_namelen = mdnsAddressLength(destination);
    message.msg_iov = &payload;
    message.msg_iovlen = 1;
    // Sized for in6_pktinfo, the larger of the two packet-info structures, so either fits. The
    // alignment is what putControl needs for its cast.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in6_pktinfo))] = {};
    // Index 0 sends without control data and leaves the choice of interface to the socket options
    // and the routing.
    if (interfaceIndex != 0) {
        message.msg_control = control;
        if (destination->sa_family == AF_INET6) {
            // Only the index is filled in; the zero source address leaves the source for the
            // kernel to choose.
            in6_pktinfo info{};
            info.ipi6_ifindex = interfaceIndex;
            message.msg_controllen = putControl(control, IPPROTO_IPV6, IPV6_PKTINFO, info);
        } else {
            in_pktinfo info{};
            info.ipi_ifindex = static_cast<int>(interfaceIndex);
            message.msg_controllen = putControl(control, IPPROTO_IP, IP_PKTINFO, info);
        }
    }
    return sendmsg(socket, &message, 0) < 0 ? -1 : 0;
}

size_t receiveMdnsDatagram(int socket, uint8_t* buffer, size_t capacity, MdnsArrival& arrival)
{
    // Cleared first, so that a failed receipt leaves nothing from an earlier datagram in a reused
    // arrival.
    arrival = MdnsArrival();
    alignas(cmsghdr) char control[kMdnsControlSize];
    iovec data{buffer, capacity};
    msghdr message{};
    message.msg_name = &arrival.sender;
    message.msg_namelen = sizeof(arrival.sender);
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    const ssize_t received = recvmsg(socket, &message, 0);
    // An error, an empty queue and an empty datagram all give 0, so callers cannot tell them apart
    // by the result.
    if (received <= 0) {
        return 0;
    }
    // recvmsg replaced the room offered in msg_namelen with the true length of the sender address.
    arrival.senderLength = message.msg_namelen;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO) {
            in_pktinfo info;
            // Copied out rather than cast, because CMSG_DATA need not be aligned for the
            // structure.
            memcpy(&info, CMSG_DATA(header), sizeof(info));
            arrival.interfaceIndex = static_cast<unsigned>(info.ipi_ifindex);
            arrival.destination.ss_family = AF_INET;
            reinterpret_cast<sockaddr_in&>(arrival.destination).sin_addr = info.ipi_addr;
        } else if (header->cmsg_level == IPPROTO_IPV6 && header->cmsg_type == IPV6_PKTINFO) {
            in6_pktinfo info;
            memcpy(&info, CMSG_DATA(header), sizeof(info));
            arrival.interfaceIndex = info.ipi6_ifindex;
            arrival.destination.ss_family = AF_INET6;
            reinterpret_cast<sockaddr_in6&>(arrival.destination).sin6_addr = info.ipi6_addr;
        }
    }
    return static_cast<size_t>(received);
}
