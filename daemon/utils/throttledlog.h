// ThrottledLog: lines of one kind that a flood of connections repeats, written at most once an interval.
#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

// A line of this kind is written at once unless the last one went out less than the interval ago; those held back
// are counted, and the next line written says how many there were. Safe from any thread.
class ThrottledLog
{
public:
    using Clock = std::chrono::steady_clock;

    // The interval of the settings.
    ThrottledLog();
    explicit ThrottledLog(std::chrono::milliseconds interval);

    // Writes the line that line() makes, at info level (warning: at the daemon's warning level), or counts it.
    void info(const std::function<QString()>& line);
    void warning(const std::function<QString()>& line);

private:
    // Whether a line goes out now; if so, the lines held back before it.
    bool admit(uint64_t& heldBack);
    static QString withHeldBack(const QString& line, uint64_t heldBack);

    const Clock::duration m_interval;
    std::mutex m_mutex; // covers the members below
    Clock::time_point m_lastWritten;
    bool m_written = false;
    uint64_t m_heldBack = 0;
};
