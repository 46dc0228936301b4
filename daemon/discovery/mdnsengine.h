// The mDNS wire engine: multicast sockets, the interface scan, message writing and reading. Plain C++.
#pragma once

#include "netinterfaces.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

constexpr uint16_t kMdnsPort = 5353;
constexpr uint16_t kMdnsClassIn = 1;
// In a question: a unicast answer is wanted; in a record: cache flush.
constexpr uint16_t kMdnsUnicastBit = 0x8000;
constexpr uint32_t kMdnsTtl = 2;
constexpr uint16_t kMdnsAnswerFlags = 0x8400;

constexpr uint16_t kMdnsTypeA = 1;
constexpr uint16_t kMdnsTypePtr = 12;
constexpr uint16_t kMdnsTypeTxt = 16;
constexpr uint16_t kMdnsTypeAaaa = 28;
constexpr uint16_t kMdnsTypeSrv = 33;
constexpr uint16_t kMdnsTypeAny = 255;

constexpr size_t kMdnsHeaderSize = 12;
constexpr size_t kMdnsAnswerBufferSize = 1024;
constexpr size_t kMdnsQueryBufferSize = 20480;
constexpr size_t kMdnsNameTextSize = 256;
constexpr size_t kMdnsAddressTextMax = 63;
constexpr int kMdnsNameTableSize = 16;

// Sockets

// A non-blocking UDP socket in the IPv4 group, or -1. With an interface address it joins and sends there and binds
// the address's port on the wildcard address; without one it joins on the wildcard address and binds port 0.
int openMdnsIpv4Socket(const sockaddr_in* address);
// The same for IPv6 (the group is joined on interface index 0).
int openMdnsIpv6Socket(const sockaddr_in6* address);
// The group of the family (IPv6 or else IPv4), port 5353.
sockaddr_storage mdnsGroupAddress(int family);
socklen_t mdnsAddressLength(const sockaddr* address);
// Sends to the group of the socket's family, port 5353: 0, or -1. A non-zero interfaceIndex chooses the outgoing
// interface; otherwise the routing table does.
int sendToMdnsGroup(int socket, const void* data, size_t size, unsigned interfaceIndex = 0);
// Sends one datagram to destination, through interfaceIndex when it is not 0: 0, or -1.
int sendMdnsDatagram(int socket, const void* data, size_t size, const sockaddr* destination,
                     unsigned interfaceIndex = 0);

// Where a received datagram came from and how it arrived (from IP_PKTINFO or IPV6_PKTINFO; 0 and family 0 when
// the socket gave none).
struct MdnsArrival
{
    sockaddr_storage sender{};
    socklen_t senderLength = 0;
    unsigned interfaceIndex = 0;
    sockaddr_storage destination{}; // the address the datagram was sent to, port 0
};
// Reads one datagram into buffer: its length, or 0 when nothing was read.
size_t receiveMdnsDatagram(int socket, uint8_t* buffer, size_t capacity, MdnsArrival& arrival);

// Where the interface scan reads the system; tests replace it.
struct MdnsInterfaceSource
{
    std::function<NetInterfaceList()> listInterfaces = readNetInterfaces;
    std::function<std::string()> sysfsNetRoot = [] { return std::string("/sys/class/net"); };
};

// Replaces the process-wide source of later scans.
void setMdnsInterfaceSource(MdnsInterfaceSource source);
MdnsInterfaceSource mdnsInterfaceSource();

// Opens up to maxSockets sockets, one per interface address other than loopback, and sets the service addresses;
// returns the number opened into sockets.
int openInterfaceSockets(int* sockets, int maxSockets);
int openInterfaceSockets(int* sockets, int maxSockets, const MdnsInterfaceSource& source);

// The addresses that this computer announces, chosen by the last scan; family 0 when none.
struct MdnsServiceAddresses
{
    sockaddr_in ipv4;
    sockaddr_in6 ipv6;
};
MdnsServiceAddresses mdnsServiceAddresses();

// Writing

// One record to write; the class is given per message and the time-to-live is always kMdnsTtl.
struct MdnsRecord
{
    std::string_view name;
    uint16_t type = 0;
    std::string_view target; // PTR and SRV
    uint16_t priority = 0;   // SRV
    uint16_t weight = 0;     // SRV
    uint16_t port = 0;       // SRV
    sockaddr_in ipv4{};      // A: only the address bytes are written
    sockaddr_in6 ipv6{};     // AAAA: only the address bytes are written
    std::string_view key;    // TXT
    std::string_view value;  // TXT
};

// Offsets of the names and name tails written so far in one message; the seventeenth overwrites the oldest.
struct MdnsNameTable
{
    size_t offsets[kMdnsNameTableSize] = {};
    int count = 0;
    int next = 0;
};

// A position in a message being written; empty once any step failed, which fails every later step.
using MdnsPosition = std::optional<size_t>;

// Writes name at position, pointing into earlier names of table when it has them; without a table nothing is
// compressed. One trailing "." is dropped; labels are 1 to 63 bytes.
MdnsPosition encodeName(uint8_t* message, size_t capacity, MdnsPosition position, std::string_view name,
                        MdnsNameTable* table);
// Writes one PTR, SRV, A or AAAA record; a TXT record writes nothing.
MdnsPosition addRecord(uint8_t* message, size_t capacity, MdnsPosition position, uint16_t recordClass,
                       MdnsNameTable* table, const MdnsRecord& record);
// Writes the TXT records of the list as one record owned by the first one's name; nothing without TXT records.
MdnsPosition addTxtRecords(uint8_t* message, size_t capacity, MdnsPosition position, const MdnsRecord* records,
                           size_t count, uint16_t recordClass, MdnsNameTable* table);

// The question that a unicast answer echoes.
struct MdnsQuestion
{
    uint16_t id;
    uint16_t type;
    std::string_view name;
};

// A whole answer message: header, the question when given, the answer record, the additional records that are not
// TXT in list order, then one TXT record of all TXT records. Returns its length.
MdnsPosition writeAnswerMessage(uint8_t* buffer, size_t capacity, const MdnsQuestion* question, uint16_t recordClass,
                                const MdnsRecord& answer, const MdnsRecord* additional, size_t additionalCount);
// A query message: id 0, flags 0, one question of name (not compressed), type and class. Returns its length.
MdnsPosition writeQueryMessage(uint8_t* buffer, size_t capacity, std::string_view name, uint16_t type,
                               uint16_t questionClass);
// Answers the sender with class 0x8001 on every record, echoing the question: 0, or -1 when it doesn't fit in
// kMdnsAnswerBufferSize bytes or the send fails. interfaceIndex as for sendMdnsDatagram.
int answerUnicast(int socket, const sockaddr* sender, socklen_t senderLength, uint16_t queryId, uint16_t questionType,
                  std::string_view questionName, const MdnsRecord& answer, const MdnsRecord* additional,
                  size_t additionalCount, unsigned interfaceIndex = 0);
// Sends the answer to the group of the socket's family: 0, or -1. interfaceIndex as for sendToMdnsGroup.
int answerMulticast(int socket, uint8_t* buffer, size_t capacity, uint16_t recordClass, const MdnsRecord* additional,
                    size_t additionalCount, const MdnsRecord& answer, unsigned interfaceIndex = 0);

// Reading

enum class MdnsSection
{
    Answer = 1,
    Authority = 2,
    Additional = 3
};

// One received record as the record callback sees it; offsets count from the start of message.
struct MdnsRecordInfo
{
    int socket;
    const sockaddr* sender;
    socklen_t senderLength;
    MdnsSection section;
    uint16_t queryId;
    uint16_t type;
    uint16_t recordClass; // all 16 bits as received
    uint32_t ttl;
    const uint8_t* message;
    size_t size;
    size_t nameOffset;
    size_t nameLength;
    size_t dataOffset;
    size_t dataLength;
};

// Non-zero ends the section.
using MdnsRecordCallback = int (*)(const MdnsRecordInfo& record, void* context);

// Hands the records of the length bytes in buffer to callback; returns how many it handed. A message with more
// than one question gives 0, as does one whose id differs from a queryId greater than 0. A section is parsed only
// when every record of the sections before it was.
size_t parseReply(const uint8_t* buffer, size_t length, const sockaddr* sender, socklen_t senderLength,
                  MdnsRecordCallback callback, void* context, int queryId, int socket = -1);
// Reads one datagram into buffer and parses it; 0 when nothing was read.
size_t receiveReply(int socket, uint8_t* buffer, size_t capacity, MdnsRecordCallback callback, void* context,
                    int queryId);

// The name at offset as text, each label followed by "." and cut at capacity; moves offset past the name.
// Empty when the name is malformed: more than 16 pointers in a row, more than 64 labels, or outside the message.
std::optional<std::string_view> extractName(const uint8_t* message, size_t size, size_t& offset, char* text,
                                            size_t capacity);
// Moves offset past a well-formed name.
bool skipName(const uint8_t* message, size_t size, size_t& offset);
// Whether the name at offset is "_services._dns-sd._udp.local" in any case; moves offset past it when it is.
bool isServicesEnumerationName(const uint8_t* message, size_t size, size_t& offset);

// "A", "PTR", "TXT", "AAAA", "SRV", "ANY", or "?" for another type.
const char* mdnsTypeName(uint16_t type);
// "answer", "authority" or "additional".
const char* mdnsSectionName(MdnsSection section);

// The numeric text of a socket address, with ":port" (IPv6: "[address]:port") when the port is not 0 and the
// scope as "%<interface>"; at most 63 characters, empty when the conversion fails.
std::string addressToText(const sockaddr* address, socklen_t length);
