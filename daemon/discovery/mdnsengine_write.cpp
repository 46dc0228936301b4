// mDNS engine: names with the compression table, records and whole answer messages.
#include "mdnsengine.h"
#include "mdnsengine_p.h"

#include <algorithm>
#include <cstring>

using namespace mdns_detail;

namespace {

constexpr size_t kMaxLabelLength = 63;
// A compression pointer has 14 bits for the offset, the top two bits being its mark, so 16383 is
// the furthest a name can be referred to.
constexpr size_t kMaxPointerTarget = 0x3FFF;
constexpr size_t kRecordFixedSize = 10; // type, class, time-to-live, data length
// Six bytes for priority, weight and port, and one for the shortest target, the lone zero byte of
// an empty name.
constexpr size_t kSrvMinimumRoom = 7;
constexpr size_t kMaxTxtString = 255;

bool hasRoom(size_t capacity, size_t position, size_t needed)
{
    // The first test keeps the subtraction from wrapping. With capacity 100 and position 98, two
    // bytes are left, so needed 4 is refused.
    return position <= capacity && capacity - position >= needed;
}

// An empty position passes straight through, and so does a lack of room. A chain of writes can
// therefore run without checks in between, and the last result tells whether all of them fitted.
MdnsPosition writeBytes(uint8_t* message, size_t capacity, MdnsPosition position, const void* data, size_t size)
{
    if (!position || !hasRoom(capacity, *position, size)) {
        return std::nullopt;
    }
    // An empty string_view may hold a null pointer, which memcpy must not be given even for size
    // 0.
    if (size > 0) {
        memcpy(message + *position, data, size);
    }
    return *position + size;
}

MdnsPosition writeU16(uint8_t* message, size_t capacity, MdnsPosition position, uint16_t value)
{
    // DNS numbers are big-endian whatever the processor: 0x1234 is written as 0x12, 0x34.
    const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return writeBytes(message, capacity, position, bytes, sizeof(bytes));
}

MdnsPosition writeU32(uint8_t* message, size_t capacity, MdnsPosition position, uint32_t value)
{
    position = writeU16(message, capacity, position, static_cast<uint16_t>(value >> 16));
    return writeU16(message, capacity, position, static_cast<uint16_t>(value & 0xFFFF));
}

// Splits the first label off name; more tells whether another label follows.
std::string_view takeLabel(std::string_view& name, bool& more)
{
    // "a.b" gives "a" and leaves "b" with more true; the next call gives "b" with more false. "a."
    // gives "a" with more still true, so the next label comes out empty.
    const size_t dot = name.find('.');
    const std::string_view label = name.substr(0, dot);
    more = dot != std::string_view::npos;
    name = more ? name.substr(dot + 1) : std::string_view();
    return label;
}

// An empty name is valid and stands for the root. "a..b" fails by its empty middle label, and a
// label of 64 bytes fails because the limit is 63.
bool hasValidLabels(std::string_view name)
{
    bool more = !name.empty();
    while (more) {
        const std::string_view label = takeLabel(name, more);
        if (label.empty() || label.size() > kMaxLabelLength) {
            return false;
        }
    }
    return true;
}

// Whether the name stored at offset has exactly the labels of name, byte for byte.
bool storedNameEquals(const uint8_t* message, size_t written, size_t offset, std::string_view name)
{
    bool more = !name.empty();
    // The lambda takes one label off name for each stored label and refuses as soon as they differ
    // or name has none left.
    const auto end = walkName(message, written, offset, [&](const uint8_t* label, size_t length) {
        if (!more) {
            return false;
        }
        const std::string_view wanted = takeLabel(name, more);
        return wanted.size() == length && memcmp(wanted.data(), label, length) == 0;
    });
    // Both names must end together: if "a.b" is stored and "a.b.c" is wanted, the walk ends well
    // but more is still true.
    return end && !more;
}

// Only the first count slots are filled. The walk is limited to the bytes already written, so it
// cannot compare against leftovers further on in the buffer.
std::optional<size_t> findStoredName(const uint8_t* message, size_t written, const MdnsNameTable& table,
                                     std::string_view name)
{
    for (int i = 0; i < table.count; ++i) {
        if (storedNameEquals(message, written, table.offsets[i], name)) {
            return table.offsets[i];
        }
    }
    return std::nullopt;
}

void rememberName(MdnsNameTable& table, size_t offset)
{
    // An offset too large for a pointer is left out, since findStoredName could otherwise return
    // one that encodeName cannot express.
    if (offset > kMaxPointerTarget) {
        return;
    }
    // The table is a ring: once full, next has wrapped to 0 and each new offset replaces the
    // oldest. A forgotten name only costs space, as it is then written out again.
    table.offsets[table.next] = offset;
    table.count = std::min(table.count + 1, kMdnsNameTableSize);
    table.next = (table.next + 1) % kMdnsNameTableSize;
}

// Writes the type, class, time-to-live and a data length to fill in; lengthAt tells where.
MdnsPosition beginRecordData(uint8_t* message, size_t capacity, MdnsPosition position, uint16_t type,
                             uint16_t recordClass, size_t& lengthAt)
{
    // All ten bytes are checked at once, so the four writes below cannot fail and reading position
    // afterwards is sound.
    if (!position || !hasRoom(capacity, *position, kRecordFixedSize)) {
        return std::nullopt;
    }
    position = writeU16(message, capacity, position, type);
    position = writeU16(message, capacity, position, recordClass);
    position = writeU32(message, capacity, position, kMdnsTtl);
    // For a record whose name ends at 40, the type is at 40, the class at 42, the time-to-live at
    // 44 and the length at 48; the data starts at 50.
    lengthAt = *position;
    return *position + 2;
}

MdnsPosition endRecordData(uint8_t* message, size_t capacity, MdnsPosition position, size_t lengthAt)
{
    // The data length is what was written after the length field: with lengthAt 48 and position 54
    // it is 4, as for an A record. More than 65535 does not fit the field.
    if (!position || *position - (lengthAt + 2) > 0xFFFF) {
        return std::nullopt;
    }
    // The result can be dropped because beginRecordData already made sure of these two bytes.
    writeU16(message, capacity, lengthAt, static_cast<uint16_t>(*position - (lengthAt + 2)));
    return position;
}

// One "key=value" character string; it needs its length byte and less than all the room left.
MdnsPosition addTxtString(uint8_t* message, size_t capacity, MdnsPosition position, const MdnsRecord& record)
{
    // Key "pv" with value "1" gives length 4 and takes five bytes with the length byte, but six
    // must be free. A string over 255 bytes fails the whole message instead of being cut, as its
    // length is one byte.
    const size_t length = record.key.size() + 1 + record.value.size();
    if (!position || length > kMaxTxtString || !hasRoom(capacity, *position, length + 2)) {
        return std::nullopt;
    }
    const uint8_t lengthByte = static_cast<uint8_t>(length);
    const uint8_t equals = '=';
    position = writeBytes(message, capacity, position, &lengthByte, 1);
    position = writeBytes(message, capacity, position, record.key.data(), record.key.size());
    position = writeBytes(message, capacity, position, &equals, 1);
    return writeBytes(message, capacity, position, record.value.data(), record.value.size());
}

// The fields go out in wire order: id, flags, then the counts of questions, answers, authority and
// additional records, twelve bytes in all.
MdnsPosition writeHeader(uint8_t* buffer, size_t capacity, const uint16_t (&fields)[6])
{
    MdnsPosition position = 0;
    for (const uint16_t field : fields) {
        position = writeU16(buffer, capacity, position, field);
    }
    return position;
}

} // namespace

// Writes name at position, with or without its final dot. With a table, the longest ending already
// in the message becomes a pointer; with null, the name is written in full. Labels are checked
// before the first byte is written.
MdnsPosition encodeName(uint8_t* message, size_t capacity, MdnsPosition position, std::string_view name,
                        MdnsNameTable* table)
{
    if (!name.empty() && name.back() == '.') {
        name.remove_suffix(1);
    }
    if (!position || !hasValidLabels(name)) {
        return std::nullopt;
    }
    size_t at = *position;
    bool more = !name.empty();
    while (more) {
        if (table) {
            // name is what remains to be written, so each round looks for a shorter ending. If
            // "_tcp.local" is stored at 12, then "x._tcp.local" becomes the label "x" followed by
            // the pointer 0xC00C.
            if (const auto stored = findStoredName(message, at, *table, name)) {
                return writeU16(message, capacity, at, static_cast<uint16_t>(0xC000 | *stored));
            }
        }
        const std::string_view label = takeLabel(name, more);
        // Counts the length byte, the label and at least one more byte, since the end of the name
        // must still follow.
        if (!hasRoom(capacity, at, label.size() + 2)) {
            return std::nullopt;
        }
        if (table) {
            // Each label start is remembered, not just the start of the name, so that later names
            // can share any ending. If the name then fails, the table keeps the offset, but the
            // empty position stops all later writes of that message.
            rememberName(*table, at);
        }
        message[at] = static_cast<uint8_t>(label.size());
        memcpy(message + at + 1, label.data(), label.size());
        at += 1 + label.size();
    }
    const uint8_t end = 0;
    return writeBytes(message, capacity, at, &end, 1);
}

MdnsPosition addRecord(uint8_t* message, size_t capacity, MdnsPosition position, uint16_t recordClass,
                       MdnsNameTable* table, const MdnsRecord& record)
{
    // TXT records add nothing here; addTxtRecords gathers them into a single record.
    if (record.type == kMdnsTypeTxt) {
        return position;
    }
    size_t lengthAt = 0;
    position = beginRecordData(message, capacity, encodeName(message, capacity, position, record.name, table),
                               record.type, recordClass, lengthAt);
    switch (record.type) {
    case kMdnsTypePtr:
        position = encodeName(message, capacity, position, record.target, table);
        break;
    case kMdnsTypeSrv:
        // Checked before the three numbers are written; an empty position from a name that did not
        // fit also ends here.
        if (!position || !hasRoom(capacity, *position, kSrvMinimumRoom)) {
            return std::nullopt;
        }
        position = writeU16(message, capacity, position, record.priority);
        position = writeU16(message, capacity, position, record.weight);
        position = writeU16(message, capacity, position, record.port);
        position = encodeName(message, capacity, position, record.target, table);
        break;
    case kMdnsTypeA:
        // The address bytes are copied as stored, with no swap, unlike the numbers that go through
        // writeU16.
        position = writeBytes(message, capacity, position, &record.ipv4.sin_addr, sizeof(record.ipv4.sin_addr));
        break;
    case kMdnsTypeAaaa:
        position = writeBytes(message, capacity, position, &record.ipv6.sin6_addr, sizeof(record.ipv6.sin6_addr));
        break;
    default:
        // A type without an encoding fails the whole message, because its header has already
        // counted the record.
        return std::nullopt;
    }
    return endRecordData(message, capacity, position, lengthAt);
}

MdnsPosition addTxtRecords(uint8_t* message, size_t capacity, MdnsPosition position, const MdnsRecord* records,
                           size_t count, uint16_t recordClass, MdnsNameTable* table)
{
    // All TXT entries become strings of one record, which bears the name of the first; the names
    // of the others are not used. Without any TXT entry, position comes back unchanged.
    const MdnsRecord* end = records + count;
    const MdnsRecord* first =
        std::find_if(records, end, [](const MdnsRecord& record) { return record.type == kMdnsTypeTxt; });
    if (first == end) {
        return position;
    }
    size_t lengthAt = 0;
    position = beginRecordData(message, capacity, encodeName(message, capacity, position, first->name, table),
                               kMdnsTypeTxt, recordClass, lengthAt);
    for (const MdnsRecord* record = first; record != end; ++record) {
        if (record->type == kMdnsTypeTxt) {
            position = addTxtString(message, capacity, position, *record);
        }
    }
    return endRecordData(message, capacity, position, lengthAt);
}

MdnsPosition writeAnswerMessage(uint8_t* buffer, size_t capacity, const MdnsQuestion* question, uint16_t recordClass,
                                const MdnsRecord& answer, const MdnsRecord* additional, size_t additionalCount)
{
    const MdnsRecord* end = additional + additionalCount;
    const auto isTxt = [](const MdnsRecord& record) { return record.type == kMdnsTypeTxt; };
    const size_t txtCount = std::count_if(additional, end, isTxt);
    // The header is written before the records, so the count is worked out here, with all TXT
    // entries as one record. Five entries of which three are TXT give 5 - 3 + 1 = 3.
    const auto additionalRecords = static_cast<uint16_t>(additionalCount - txtCount + (txtCount > 0 ? 1 : 0));

    // The offsets only make sense within one buffer, so each message starts with a fresh table. It
    // is shared by the question and all records, which lets an answer point back to the name in
    // the question.
    MdnsNameTable table;
    const uint16_t questions = question ? 1 : 0;
    MdnsPosition position =
        writeHeader(buffer, capacity,
                    {question ? question->id : uint16_t(0), kMdnsAnswerFlags, questions, 1, 0, additionalRecords});
    if (question) {
        position = encodeName(buffer, capacity, position, question->name, &table);
        position = writeU16(buffer, capacity, position, question->type);
        position = writeU16(buffer, capacity, position, kMdnsUnicastBit | kMdnsClassIn);
    }
    position = addRecord(buffer, capacity, position, recordClass, &table, answer);
    for (const MdnsRecord* record = additional; record != end; ++record) {
        if (!isTxt(*record)) {
            position = addRecord(buffer, capacity, position, recordClass, &table, *record);
        }
    }
    return addTxtRecords(buffer, capacity, position, additional, additionalCount, recordClass, &table);
}

MdnsPosition writeQueryMessage(uint8_t* buffer, size_t capacity, std::string_view name, uint16_t type,
                               uint16_t questionClass)
{
    MdnsPosition position = writeHeader(buffer, capacity, {0, 0, 1, 0, 0, 0});
    // The message holds a single name, so there is nothing to compress and no table is needed.
    position = encodeName(buffer, capacity, position, name, nullptr);
    position = writeU16(buffer, capacity, position, type);
    return writeU16(buffer, capacity, position, questionClass);
}

// Repeats the id and the question of the query in the answer and sends it straight to the sender.
// Returns -1 when the message does not fit the local buffer, the sender address is too short or
// the send fails.
int answerUnicast(int socket, const sockaddr* sender, socklen_t senderLength, uint16_t queryId, uint16_t questionType,
                  std::string_view questionName, const MdnsRecord& answer, const MdnsRecord* additional,
                  size_t additionalCount, unsigned interfaceIndex)
{
    uint8_t buffer[kMdnsAnswerBufferSize];
    const MdnsQuestion question{queryId, questionType, questionName};
    const MdnsPosition length = writeAnswerMessage(buffer, sizeof(buffer), &question, kMdnsUnicastBit | kMdnsClassIn,
                                                   answer, additional, additionalCount);
    if (!length) {
        return -1;
    }
    // sendMdnsDatagram derives the address length from the family alone, so a shorter sender would
    // make it read past the end.
    if (senderLength < mdnsAddressLength(sender)) {
        return -1;
    }
    return sendMdnsDatagram(socket, buffer, *length, sender, interfaceIndex);
}

int answerMulticast(int socket, uint8_t* buffer, size_t capacity, uint16_t recordClass, const MdnsRecord* additional,
                    size_t additionalCount, const MdnsRecord& answer, unsigned interfaceIndex)
{
    // The null question gives id 0 and no question section. The message is built in the caller's
    // buffer.
    const MdnsPosition length =
        writeAnswerMessage(buffer, capacity, nullptr, recordClass, answer, additional, additionalCount);
    return length ? sendToMdnsGroup(socket, buffer, *length, interfaceIndex) : -1;
}
