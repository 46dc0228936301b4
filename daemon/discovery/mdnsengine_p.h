// Helpers shared by the writing and reading halves of the mDNS engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace mdns_detail {

constexpr int kMaxPointerHops = 16;
constexpr int kMaxLabels = 64;

inline uint16_t readU16(const uint8_t* data)
{
    return static_cast<uint16_t>(data[0] << 8 | data[1]);
}

inline uint32_t readU32(const uint8_t* data)
{
    return static_cast<uint32_t>(readU16(data)) << 16 | readU16(data + 2);
}

// Walks the name at offset within the first size bytes of message, handing each label to onLabel(data, length),
// which returns false to give up. Returns the offset after the name as it lies at offset, or nothing when the name
// is malformed or onLabel gave up.
template <typename OnLabel>
std::optional<size_t> walkName(const uint8_t* message, size_t size, size_t offset, OnLabel&& onLabel)
{
    std::optional<size_t> end;
    int hops = 0;
    int labels = 0;
    while (offset < size) {
        const uint8_t length = message[offset];
        if ((length & 0xC0) == 0xC0) {
            if (offset + 1 >= size || ++hops > kMaxPointerHops) {
                return std::nullopt;
            }
            if (!end) {
                end = offset + 2;
            }
            offset = static_cast<size_t>(length & 0x3F) << 8 | message[offset + 1];
            continue;
        }
        if (length == 0) {
            return end ? *end : offset + 1;
        }
        hops = 0;
        if (++labels > kMaxLabels || offset + 1 + length > size || !onLabel(message + offset + 1, length)) {
            return std::nullopt;
        }
        offset += 1 + length;
    }
    return std::nullopt;
}

} // namespace mdns_detail
