// mDNS engine: received messages into records, and names into text.
#include "mdnsengine.h"
#include "mdnsengine_p.h"

#include <algorithm>
#include <cctype>
#include <cstring>

using namespace mdns_detail;

namespace {

// Turns received datagrams into record callbacks, and encoded names into text. receiveReply reads
// one datagram and passes it to parseReply, which checks the header, steps over the question and
// runs parseRecords on the three sections with one shared offset. All names go through walkName,
// which checks bounds, pointers and label counts; its callers differ in what they do with each
// label, and move the caller's offset only on success. Records point into the receive buffer and
// at the sender's address, so a callback must copy what it wants to keep.
constexpr size_t kQuestionFixedSize = 4; // type, class
constexpr size_t kRecordFixedSize = 10;  // type, class, time-to-live, data length

// What a section's parse hands on; the record fields are filled per record.
struct SectionParse
{
    MdnsRecordInfo record;
    MdnsRecordCallback callback;
    void* context;
    // Runs on across the sections, so parseReply returns the total for the message.
    size_t handed = 0;
};

// Parses count records at offset; true when every one was read.
bool parseRecords(SectionParse& parse, MdnsSection section, size_t& offset, uint16_t count)
{
    MdnsRecordInfo& record = parse.record;
    record.section = section;
    for (uint16_t i = 0; i < count; ++i) {
        const size_t nameOffset = offset;
        // skipName leaves offset at or below size when it succeeds, so the unsigned subtraction
        // can't wrap.
        if (!skipName(record.message, record.size, offset) || record.size - offset < kRecordFixedSize) {
            return false;
        }
        const uint8_t* fields = record.message + offset;
        record.nameOffset = nameOffset;
        record.nameLength = offset - nameOffset;
        record.type = readU16(fields);
        record.recordClass = readU16(fields + 2);
        record.ttl = readU32(fields + 4);
        record.dataLength = readU16(fields + 8);
        record.dataOffset = offset + kRecordFixedSize;
        offset = record.dataOffset + record.dataLength;
        // A record whose data runs past the end isn't handed over. The offset then lies beyond
        // size, which makes skipName fail on any record after it.
        if (offset <= record.size) {
            ++parse.handed;
            // A non-zero answer returns false, on which parseReply leaves its loop, so the later
            // sections are skipped as well. The record that gave it is already counted.
            if (parse.callback(record, parse.context) != 0) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

size_t parseReply(const uint8_t* buffer, size_t length, const sockaddr* sender, socklen_t senderLength,
                  MdnsRecordCallback callback, void* context, int queryId, int socket)
{
    // Guarantees that the id and the counts, read from the first 12 bytes, lie within the message.
    if (length < kMdnsHeaderSize) {
        return 0;
    }
    const uint16_t id = readU16(buffer);
    // A queryId of 0 or less accepts every id.
    if (queryId > 0 && id != queryId) {
        return 0;
    }
    const uint16_t questions = readU16(buffer + 4);
    if (questions > 1) {
        return 0;
    }
    size_t offset = kMdnsHeaderSize;
    if (questions == 1 && (!skipName(buffer, length, offset) || length - offset < kQuestionFixedSize)) {
        return 0;
    }
    // Adds 4 bytes for one question and none without, when the first record starts at byte 12.
    offset += questions * kQuestionFixedSize;

    SectionParse parse{{socket, sender, senderLength, MdnsSection::Answer, id, 0, 0, 0, buffer, length, 0, 0, 0, 0},
                       callback,
                       context};
    const MdnsSection sections[] = {MdnsSection::Answer, MdnsSection::Authority, MdnsSection::Additional};
    for (int i = 0; i < 3; ++i) {
        // The record counts lie at bytes 6, 8 and 10, in the order of the sections array.
        if (!parseRecords(parse, sections[i], offset, readU16(buffer + 6 + 2 * i))) {
            break;
        }
    }
    return parse.handed;
}

size_t receiveReply(int socket, uint8_t* buffer, size_t capacity, MdnsRecordCallback callback, void* context,
                    int queryId)
{
    sockaddr_storage sender{};
    socklen_t senderLength = sizeof(sender);
    const ssize_t received = recvfrom(socket, buffer, capacity, 0, reinterpret_cast<sockaddr*>(&sender), &senderLength);
    // An error, such as no datagram waiting on a non-blocking socket, and an empty datagram both
    // count as nothing read.
    if (received <= 0) {
        return 0;
    }
    return parseReply(buffer, static_cast<size_t>(received), reinterpret_cast<const sockaddr*>(&sender), senderLength,
                      callback, context, queryId, socket);
}

std::optional<std::string_view> extractName(const uint8_t* message, size_t size, size_t& offset, char* text,
                                            size_t capacity)
{
    size_t written = 0;
    const auto append = [&](const void* data, size_t length) {
        // written never passes capacity, so the subtraction can't wrap. With capacity 8,
        // "_kesh._tcp." becomes "_kesh._t"; the walk still goes on to the end, so offset lands
        // after the whole name. No terminating zero is added.
        const size_t fits = std::min(length, capacity - written);
        memcpy(text + written, data, fits);
        written += fits;
    };
    const auto end = walkName(message, size, offset, [&](const uint8_t* label, size_t length) {
        append(label, length);
        append(".", 1);
        return true;
    });
    if (!end) {
        return std::nullopt;
    }
    offset = *end;
    return std::string_view(text, written);
}

bool skipName(const uint8_t* message, size_t size, size_t& offset)
{
    const auto end = walkName(message, size, offset, [](const uint8_t*, size_t) { return true; });
    if (end) {
        offset = *end;
    }
    return end.has_value();
}

bool isServicesEnumerationName(const uint8_t* message, size_t size, size_t& offset)
{
    static const std::string_view labels[] = {"_services", "_dns-sd", "_udp", "local"};
    size_t matched = 0;
    const auto end = walkName(message, size, offset, [&](const uint8_t* label, size_t length) {
        // The test for 4 comes first, as a fifth label would otherwise index past the array.
        if (matched == 4 || labels[matched].size() != length) {
            return false;
        }
        const std::string_view wanted = labels[matched++];
        // The lengths are equal by now, so the comparison stays within the label.
        return std::equal(wanted.begin(), wanted.end(), label,
                          [](char a, uint8_t b) { return tolower(static_cast<unsigned char>(a)) == tolower(b); });
    });
    // The count catches a name that ends early: "_services._dns-sd" walks without error but
    // matches only 2 labels.
    if (!end || matched != 4) {
        return false;
    }
    offset = *end;
    return true;
}

const char* mdnsTypeName(uint16_t type)
{
    switch (type) {
    case kMdnsTypeA:
        return "A";
    case kMdnsTypePtr:
        return "PTR";
    case kMdnsTypeTxt:
        return "TXT";
    case kMdnsTypeAaaa:
        return "AAAA";
    case kMdnsTypeSrv:
        return "SRV";
    case kMdnsTypeAny:
        return "ANY";
    default:
        return "?";
    }
}

const char* mdnsSectionName(MdnsSection section)
{
    switch (section) {
    case MdnsSection::Answer:
        return "answer";
    case MdnsSection::Authority:
        return "authority";
    case MdnsSection::Additional:
        break;
    }
    return "additional";
}
