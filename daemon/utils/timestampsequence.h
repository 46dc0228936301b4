// TimestampSequence: strictly increasing millisecond ids from a clock that may stand still or go back.
#pragma once

#include <QMutex>
#include <QtGlobal>

#include <functional>

class TimestampSequence
{
public:
    // Milliseconds since the epoch.
    using Clock = std::function<qint64()>;

    explicit TimestampSequence(Clock clock);

    // The clock's time, or the last id + 1 when the clock has not moved past it.
    quint64 next();
    // Every later id is above id.
    void continueAfter(quint64 id);

private:
    const Clock m_clock;
    QMutex m_mutex; // covers m_last and m_started
    quint64 m_last = 0;
    bool m_started = false;
};
