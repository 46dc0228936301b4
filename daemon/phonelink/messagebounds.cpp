// MessageBounds: head bytes, head lines and line lengths counted as they are read.
#include "messagebounds.h"

#include "utils/daemonsettings.h"

#include <algorithm>
#include <cstring>

namespace {

// "HTTP/1.1 1": the start of an informational status line.
constexpr size_t kStatusClassAt = 9;

} // namespace

// The values fill the struct by position, so the order here must follow that of its members: line
// bytes, head bytes, head lines.
MessageLimits MessageLimits::fromSettings()
{
    const DaemonSettings& settings = DaemonSettings::instance();
    return {size_t(settings.headLineBytes()), size_t(settings.headBytes()), settings.headLines()};
}

// Leaves m_passed as it is: once a bound is passed, a new head does not make the connection
// readable again.
void MessageBounds::startHead()
{
    m_inHead = true;
    m_headBytes = 0;
    m_headLines = 0;
    m_lineBytes = 0;
    m_lastByte = 0;
    m_firstLineBytes = 0;
}

size_t MessageBounds::allowed(size_t wanted) const
{
    if (m_passed) {
        return 0;
    }
    // An accepted read that leaves the head open keeps m_headBytes below the limit, so the
    // subtraction cannot wrap. With a limit of 100 and 90 bytes read, a wish for 50 gets 10.
    return m_inHead ? std::min(wanted, m_limits.headBytes - m_headBytes) : wanted;
}

bool MessageBounds::follow(size_t wanted, const char* data, size_t size)
{
    if (m_passed) {
        return false;
    }
    if (m_inHead) {
        m_passed = !followHead(data, size);
    } else if (wanted == 1) {
        m_passed = !followFraming(data, size);
    } else {
        // A block of a body: any framing line before it has ended.
        m_lineBytes = 0;
    }
    return !m_passed;
}

bool MessageBounds::followHead(const char* data, size_t size)
{
    m_headBytes += size;
    for (size_t i = 0; i < size; ++i) {
        const char byte = data[i];
        const char previous = m_lastByte;
        m_lastByte = byte;
        if (m_headLines == 0 && m_firstLineBytes < sizeof(m_firstLine)) {
            m_firstLine[m_firstLineBytes++] = byte;
        }
        if (byte != '\n') {
            // The count takes in a '\\r' but not the '\\n', and a line of exactly lineBytes still
            // passes.
            if (++m_lineBytes > m_limits.lineBytes) {
                return false;
            }
            continue;
        }
        // Empty is a bare "\\n" or "\\r\\n"; in the second case the '\\r' has already been
        // counted, hence the length of 1. The previous byte is kept in a member because the two
        // may come in separate reads.
        const bool empty = m_lineBytes == 0 || (m_lineBytes == 1 && previous == '\r');
        m_lineBytes = 0;
        // An empty line ends the head only after some line came before it; as the very first line
        // it is counted like any other.
        if (empty && m_headLines > 0) {
            endHead();
            if (!m_inHead) {
                // The rest of the read, if any, is body.
                return true;
            }
            continue;
        }
        if (++m_headLines > m_limits.headLines) {
            return false;
        }
    }
    // A head that uses up its bytes without its empty line fails here, since allowed() could grant
    // it nothing more. One whose empty line ends exactly at the limit has already returned true
    // above.
    return m_headBytes < m_limits.headBytes || !m_inHead;
}

void MessageBounds::endHead()
{
    // The length test makes sure that the byte at index 9 was stored from this head. The minor
    // version at index 7 is not compared, and a request line fails the prefix test, so its head
    // simply ends.
    const bool informational = m_firstLineBytes > kStatusClassAt && std::memcmp(m_firstLine, "HTTP/1.", 7) == 0 &&
                               m_firstLine[kStatusClassAt] == '1';
    if (informational) {
        startHead();
    } else {
        m_inHead = false;
    }
}

// m_lineBytes carries over between calls, because framing arrives one byte per read and a line's
// length only shows across many of them.
bool MessageBounds::followFraming(const char* data, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            m_lineBytes = 0;
        } else if (++m_lineBytes > m_limits.lineBytes) {
            return false;
        }
    }
    return true;
}
