// The one-shot mDNS query: sends the question, collects the replies into one MdnsDevice per sender.
#include "mdnsquery.h"

#include "mdnsquerysource.h"
#include "utils/transportstop.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

// The longest poll of a query that a stop may end.
constexpr int kStopPollMs = 100;

// The query asks for SRV, A or AAAA as given and for PTR records otherwise.
const char* recordTypeText(uint16_t& recordType)
{
    // Changes the caller's variable too, so that the type sent is the one named in the output.
    if (recordType != kMdnsTypeSrv && recordType != kMdnsTypeA && recordType != kMdnsTypeAaaa) {
        recordType = kMdnsTypePtr;
    }
    return mdnsTypeName(recordType);
}

uint16_t ownPort(int socket)
{
    sockaddr_storage own{};
    socklen_t length = sizeof(own);
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&own), &length) != 0) {
        // Port 0 differs from the mDNS port, so sendQuery then asks for a unicast reply.
        return 0;
    }
    return ntohs(own.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&own)->sin6_port
                                           : reinterpret_cast<sockaddr_in*>(&own)->sin_port);
}

// The query id of the socket: 0 once the question went out, -1 when it could not.
int sendQuery(int socket, uint8_t* buffer, size_t capacity, const char* name, uint16_t recordType)
{
    // Replies to the group go to the mDNS port. A socket bound to another port would not get them,
    // so its question carries the unicast bit.
    const uint16_t questionClass = ownPort(socket) == kMdnsPort ? kMdnsClassIn : (kMdnsUnicastBit | kMdnsClassIn);
    const MdnsPosition length = writeQueryMessage(buffer, capacity, name, recordType, questionClass);
    if (!length) {
        // The message writer reports failure only by an empty length, so errno is set here for the
        // output below.
        errno = EMSGSIZE;
    }
    if (!length || sendToMdnsGroup(socket, buffer, *length) != 0) {
        printf("Failed to send mDNS query: %s\n", strerror(errno));
        return -1;
    }
    return 0;
}

// Reads replies until the time budget is spent or the stop comes; every wait gets what the earlier waits left.
void collectReplies(const int* sockets, const int* queryIds, int count, uint8_t* buffer, int timeoutMs,
                    MdnsDevice* head, const TransportStop* stop)
{
    using Clock = std::chrono::steady_clock;
    // A steady clock keeps changes of the system time from stretching or cutting the wait. A
    // negative timeout counts as spent at once, while 0 sets no limit at all, as the test in the
    // loop shows.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    pollfd waits[kMdnsQueryMaxSockets];
    for (int i = 0; i < count; ++i) {
        waits[i] = {sockets[i], POLLIN, 0};
    }
    for (;;) {
        if (stop && stop->stopped()) {
            return;
        }
        // -1 makes poll wait without limit, which remains so only with a timeout of 0 and no stop.
        int waitMs = -1;
        if (timeoutMs != 0) {
            // Rounded up, so that 0.4 ms left becomes a wait of 1 ms; rounding down would give 0
            // and end the query early.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                return;
            }
            waitMs = static_cast<int>(left);
        }
        // A poll cannot wait on the stop itself: it is asked between short polls.
        if (stop && (waitMs < 0 || waitMs > kStopPollMs)) {
            // With a stop and 250 ms left, the waits are 100, 100 and about 50 ms, so a stop is
            // noticed after roughly 100 ms at most while polling.
            waitMs = kStopPollMs;
        }
        const int ready = poll(waits, count, waitMs);
        // A signal is no failure: the loop starts again and works out the time left anew.
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            return;
        }
        for (int i = 0; i < count; ++i) {
            // Any event bit leads to a read, not just POLLIN, so an error state is handed to the
            // receive as well.
            if (waits[i].revents != 0) {
                receiveReply(sockets[i], buffer, kMdnsQueryBufferSize, onQueryRecord, head, queryIds[i]);
            }
        }
    }
}

// The record of sender after the head, made and inserted right after the head when new; null once the list
// holds kMdnsQueryMaxSenders senders. Sender texts are compared as stored, cut to the field.
MdnsDevice* senderRecord(MdnsDevice* head, const std::string& senderText)
{
    // The zero fill and the spared last byte keep the key terminated. A longer address is cut here
    // just as in the stored field, so it still matches its own record.
    char key[sizeof(MdnsDevice::senderAddress)] = {};
    senderText.copy(key, sizeof(key) - 1);
    int senders = 0;
    for (MdnsDevice* device = head->next; device; device = device->next, ++senders) {
        if (strcmp(device->senderAddress, key) == 0) {
            return device;
        }
    }
    // Only new senders are refused at the limit; those already in the list were found above and
    // keep receiving records.
    MdnsDevice* device = senders < kMdnsQueryMaxSenders ? newMdnsDevice() : nullptr;
    if (device) {
        memcpy(device->senderAddress, key, sizeof(key));
        device->next = head->next;
        head->next = device;
    }
    return device;
}

// The name at offset as text for the diagnostics, control bytes shown as "?".
std::string_view printableName(const MdnsRecordInfo& record, size_t offset, char (&text)[kMdnsNameTextSize])
{
    // A name that cannot be read gives an empty text rather than an error. The loop below edits
    // text, not name, so it relies on the returned view starting at the beginning of text.
    const std::string_view name =
        extractName(record.message, record.size, offset, text, sizeof(text)).value_or(std::string_view());
    for (size_t i = 0; i < name.size(); ++i) {
        if (iscntrl(static_cast<unsigned char>(text[i]))) {
            text[i] = '?';
        }
    }
    return name;
}

template <size_t Width> void copyField(char (&field)[Width], std::string_view value)
{
    // The field is cleared first and at most Width - 1 characters are copied, so it stays
    // terminated; longer values are cut.
    memset(field, 0, Width);
    value.copy(field, Width - 1);
}

void readSrv(const MdnsRecordInfo& record, const std::string& senderText, MdnsDevice& device)
{
    uint16_t priority = 0;
    uint16_t weight = 0;
    uint16_t port = 0;
    char target[kMdnsNameTextSize];
    std::string_view targetName;
    // Six bytes of numbers and at least two for the target, the size of a compression pointer. A
    // shorter record keeps the zeros and the empty target but is still printed.
    if (record.dataLength >= 8) {
        const uint8_t* data = record.message + record.dataOffset;
        priority = static_cast<uint16_t>(data[0] << 8 | data[1]);
        weight = static_cast<uint16_t>(data[2] << 8 | data[3]);
        // The bytes are big-endian: 0x1F, 0x90 give 0x1F90, which is port 8080.
        port = static_cast<uint16_t>(data[4] << 8 | data[5]);
        targetName = printableName(record, record.dataOffset + 6, target);
    }
    char owner[kMdnsNameTextSize];
    const std::string_view ownerName = printableName(record, record.nameOffset, owner);
    printf("%.*s : %s %.*s SRV %.*s priority %d weight %d port %d\n", static_cast<int>(senderText.size()),
           senderText.data(), mdnsSectionName(record.section), static_cast<int>(ownerName.size()), ownerName.data(),
           static_cast<int>(targetName.size()), targetName.data(), priority, weight, port);
    // The first port other than 0 stays. A short record yields 0 and so leaves the field open for
    // a later one.
    if (device.port == 0) {
        device.port = port;
    }
}

void readA(const MdnsRecordInfo& record, const std::string& senderText, MdnsDevice& device)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    const bool wellFormed = record.dataLength == sizeof(address.sin_addr);
    if (wellFormed) {
        memcpy(&address.sin_addr, record.message + record.dataOffset, sizeof(address.sin_addr));
    }
    const std::string addressText = addressToText(reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    char owner[kMdnsNameTextSize];
    const std::string_view ownerName = printableName(record, record.nameOffset, owner);
    printf("%.*s : %s %.*s A %.*s\n", static_cast<int>(senderText.size()), senderText.data(),
           mdnsSectionName(record.section), static_cast<int>(ownerName.size()), ownerName.data(),
           static_cast<int>(addressText.size()), addressText.data());
    // A malformed record must not point the caller at 0.0.0.0, which is this computer.
    if (wellFormed && device.ip[0] == '\0') {
        copyField(device.ip, addressText);
    }
}

bool isPrintableAscii(uint8_t byte)
{
    return byte >= 0x20 && byte <= 0x7E;
}

// A "key=value" string: the key is printable ASCII and not empty.
bool splitPair(std::string_view text, std::string_view& key, std::string_view& value)
{
    const size_t equals = text.find('=');
    // Refuses "=x", whose key is empty, and any string without an equals sign.
    if (equals == 0 || equals == std::string_view::npos) {
        return false;
    }
    key = text.substr(0, equals);
    // Only the first equals sign separates: "a=b=c" gives key "a" and value "b=c".
    value = text.substr(equals + 1);
    return std::all_of(key.begin(), key.end(), [](char c) { return isPrintableAscii(static_cast<uint8_t>(c)); });
}

// The first known key that key begins with receives the value.
void assignPair(MdnsDevice& device, std::string_view key, std::string_view value)
{
    // substr shortens itself to the key's length, so a short key such as "p" simply fails to
    // match, while "pv2" counts as "pv".
    const auto startsWith = [key](std::string_view name) { return key.substr(0, name.size()) == name; };
    if (startsWith("hostid")) {
        copyField(device.hostid, value);
    } else if (startsWith("devname")) {
        copyField(device.devname, value);
    } else if (startsWith("devtype")) {
        copyField(device.devtype, value);
    } else if (startsWith("username")) {
        copyField(device.username, value);
    } else if (startsWith("onlyuid")) {
        copyField(device.onlyuid, value);
    } else if (startsWith("pv")) {
        copyField(device.pv, value);
    }
}

void readTxt(const MdnsRecordInfo& record, MdnsDevice& device)
{
    const char* data = reinterpret_cast<const char*>(record.message + record.dataOffset);
    size_t at = 0;
    int pairs = 0;
    while (at < record.dataLength && pairs < kMdnsQueryMaxTxtPairs) {
        // The cast matters where char is signed: the byte 0xC8 must be read as 200, not as a
        // negative number that turns into a huge size.
        const size_t length = static_cast<uint8_t>(data[at]);
        // at is below dataLength here, so the subtraction cannot wrap. With 10 bytes of data and
        // at 4, five bytes follow the length byte and a length of 6 ends the reading; pairs
        // already taken stay.
        if (length > record.dataLength - at - 1) {
            return;
        }
        std::string_view key;
        std::string_view value;
        if (splitPair(std::string_view(data + at + 1, length), key, value)) {
            // Unknown keys and empty values count towards the limit too; strings that are no pair
            // do not.
            ++pairs;
            // An empty value is passed over, so it does not wipe what an earlier record stored.
            if (!value.empty()) {
                assignPair(device, key, value);
            }
        }
        // Moves past the length byte even for an empty string, so the loop always advances.
        at += 1 + length;
    }
}

} // namespace

// Called for the records of the replies, with the list head as context. The sender gets its device
// before the type is looked at, so one that sent only PTR records is still listed by its address.
int onQueryRecord(const MdnsRecordInfo& record, void* context)
{
    const std::string senderText = addressToText(record.sender, record.senderLength);
    MdnsDevice* device = senderRecord(static_cast<MdnsDevice*>(context), senderText);
    // With the list full or no memory for a new device, the record is dropped and the result is
    // the same 0.
    if (!device) {
        return 0;
    }
    switch (record.type) {
    case kMdnsTypeSrv:
        readSrv(record, senderText, *device);
        break;
    case kMdnsTypeA:
        readA(record, senderText, *device);
        break;
    case kMdnsTypeTxt:
        readTxt(record, *device);
        break;
    default:
        break;
    }
    return 0;
}

int runQuery(const char* name, uint16_t recordType, int timeoutMs, MdnsDevice* head, const TransportStop* stop)
{
    int sockets[kMdnsQueryMaxSockets];
    const int count = openInterfaceSockets(sockets, kMdnsQueryMaxSockets);
    if (count <= 0) {
        printf("Failed to open any client sockets\n");
        return -1;
    }
    printf("Opened %d socket%s for mDNS query\n", count, "s");
    // One buffer serves the queries and then the replies; each query has been sent before the next
    // one overwrites it.
    std::vector<uint8_t> buffer(kMdnsQueryBufferSize);

    // Must come before the sends, since it may turn recordType into PTR.
    const char* typeText = recordTypeText(recordType);
    printf("Sending mDNS query: %s %s\n", name, typeText);
    int queryIds[kMdnsQueryMaxSockets];
    for (int i = 0; i < count; ++i) {
        // A failed send does not end the query: its socket keeps -1 as id and is still polled with
        // the others.
        queryIds[i] = sendQuery(sockets[i], buffer.data(), buffer.size(), name, recordType);
    }

    printf("Reading mDNS query replies\n");
    collectReplies(sockets, queryIds, count, buffer.data(), timeoutMs, head, stop);
    for (int i = 0; i < count; ++i) {
        close(sockets[i]);
    }
    printf("Closed socket%s\n", "s");
    return 0;
}

// Returns a list whose head is a placeholder; the senders found start at its next. The result is
// never null, as a lack of memory for the head throws before any socket is opened.
MdnsDevice* mdnsQuery(const char* serviceName, int timeoutMs, const TransportStop* stop)
{
    MdnsDevice* head = newMdnsDevice();
    if (!head) {
        throw std::bad_alloc();
    }
    // The result is not looked at: when no socket could be opened, the caller simply gets a head
    // with no senders. A null name becomes the empty name.
    runQuery(serviceName ? serviceName : "", kMdnsTypePtr, timeoutMs, head, stop);
    return head;
}

namespace {

class NetworkMdnsQuery : public MdnsQuerySource
{
public:
    MdnsDeviceList query(const char* serviceName, int timeoutMs, const TransportStop& stop) override
    {
        return MdnsDeviceList(mdnsQuery(serviceName, timeoutMs, &stop));
    }
};

} // namespace

MdnsQuerySource& networkMdnsQuery()
{
    // Built on the first call, which C++ makes safe across threads, and kept until the program
    // ends, so the returned reference stays valid for callers.
    static NetworkMdnsQuery query;
    return query;
}
