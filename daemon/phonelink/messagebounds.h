// MessageBounds: what an HTTP peer may send outside its bodies, followed read by read.
#pragma once

#include <cstddef>

// The most a peer may send in a message's head (the request or status line and the header lines) and in one line
// of a chunked body's framing (a chunk's size with its extensions, a trailer).
struct MessageLimits
{
    size_t lineBytes = 0;
    size_t headBytes = 0;
    int headLines = 0;

    // The limits of the settings.
    static MessageLimits fromSettings();
};

// Follows the bytes an HTTP library reads from one connection. The library reads heads and framing lines a byte at a
// time and bodies in blocks, so a one-byte read outside a head is taken for a byte of a framing line. A head ends at
// its empty line; an informational status ("HTTP/1.1 100 ...") is followed by the next head.
class MessageBounds
{
public:
    explicit MessageBounds(const MessageLimits& limits) : m_limits(limits) {}

    // The next bytes read begin a message's head.
    void startHead();
    bool inHead() const { return m_inHead; }
    // How much of a read of wanted bytes may be read now: the head's bytes left at most.
    size_t allowed(size_t wanted) const;
    // Takes account of a read of wanted bytes that brought data[0, size); false, for good, once a bound is passed.
    bool follow(size_t wanted, const char* data, size_t size);
    // A bound was passed: what the peer sends is no message of ours.
    bool passed() const { return m_passed; }

private:
    bool followHead(const char* data, size_t size);
    bool followFraming(const char* data, size_t size);
    void endHead();

    const MessageLimits m_limits;
    bool m_inHead = false;
    bool m_passed = false;
    size_t m_headBytes = 0;
    int m_headLines = 0;
    size_t m_lineBytes = 0;
    char m_lastByte = 0;
    // The start of the head's first line, enough to tell an informational status.
    char m_firstLine[12] = {};
    size_t m_firstLineBytes = 0;
};
