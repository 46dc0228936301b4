// ThrottledLog: lines of one kind that a flood of connections or requests repeats, written at most once an interval.
#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

// A line of this kind is written at once unless the last one went out less than the interval ago; those held back
// are counted. The next line written says how many there were, and while a Flusher runs, a burst's count is written
// one interval after the burst's first line at the latest, should no next line come. Safe from any thread.
class ThrottledLog
{
public:
    using Clock = std::chrono::steady_clock;

    // While it lives, a thread of its own writes the counts of lines held back once their interval is over; its end
    // writes those still held. One a process, made before its threads log and ended after they stopped.
    class Flusher
    {
    public:
        Flusher();
        ~Flusher();
        Flusher(const Flusher&) = delete;
        Flusher& operator=(const Flusher&) = delete;
    };

    // kind names the lines in the count written for them alone, as "connections behind pace".
    explicit ThrottledLog(QString kind);
    // The interval of the settings.
    ThrottledLog(QString kind, std::chrono::milliseconds interval);
    ~ThrottledLog();
    ThrottledLog(const ThrottledLog&) = delete;
    ThrottledLog& operator=(const ThrottledLog&) = delete;

    // Writes the line that line() makes, at info level (warning: at the daemon's warning level), or counts it.
    void info(const std::function<QString()>& line);
    void warning(const std::function<QString()>& line);

private:
    friend class HeldBackCounts;

    // A count of lines held back, as the log writes it.
    struct HeldBackLine
    {
        QString text;
        bool warning = false;
    };

    void log(bool warning, const std::function<QString()>& line);
    // Whether a line goes out now; if so, the lines held back before it. Else whether it is the first one held back
    // since the last line went out, and when its count is due.
    bool admit(bool warning, uint64_t& heldBack, std::optional<Clock::time_point>& countDue);
    // The count of the lines held back if it is due at now (or whenever, evenIfEarly), taking it; else when it is
    // due, if lines are held back.
    std::optional<HeldBackLine> takeDueCount(Clock::time_point now, bool evenIfEarly,
                                             std::optional<Clock::time_point>& countDue);
    static QString withHeldBack(const QString& line, uint64_t heldBack);
    static void write(bool warning, const QString& line);

    const QString m_kind;
    const Clock::duration m_interval;
    std::mutex m_mutex; // covers the members below
    Clock::time_point m_lastWritten;
    bool m_written = false;
    uint64_t m_heldBack = 0;
    bool m_heldBackWarning = false;
};
