// TimestampSequence: the first id is normally the clock's time at the first call + 1.
#include "timestampsequence.h"

TimestampSequence::TimestampSequence(Clock clock) : m_clock(std::move(clock)) {}

quint64 TimestampSequence::next()
{
    QMutexLocker lock(&m_mutex);
    const quint64 now = quint64(m_clock());
    if (!m_started) {
        m_last = now;
        m_started = true;
    }
    m_last = now > m_last ? now : m_last + 1;
    return m_last;
}

void TimestampSequence::continueAfter(quint64 id)
{
    QMutexLocker lock(&m_mutex);
    if (!m_started || id > m_last) {
        m_last = id;
        m_started = true;
    }
}
