// ThrottledLog: one line an interval, with the count of those held back, and the thread that writes a burst's count.
#include "throttledlog.h"

#include "daemonsettings.h"
#include "logtext.h"

#include <QDebug>

#include <condition_variable>
#include <map>
#include <thread>
#include <vector>

// The logs that hold lines back, with when their counts are due, and the thread that writes them while a Flusher
// lives.
class HeldBackCounts
{
public:
    using Clock = ThrottledLog::Clock;

    // Made before any log that reports to it, so that it ends after all of them.
    static HeldBackCounts& instance()
    {
        static HeldBackCounts counts;
        return counts;
    }

    void start()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_running) {
            return;
        }
        m_running = true;
        m_stopping = false;
        m_thread = std::thread([this] { run(); });
    }

    // Ends the thread, then writes every count still held.
    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_running) {
                return;
            }
            m_stopping = true;
        }
        m_changed.notify_all();
        m_thread.join();
        std::vector<ThrottledLog::HeldBackLine> lines;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            lines = takeDue(Clock::now(), true);
            m_running = false;
        }
        write(lines);
    }

    // The log's first line held back since its last one went out: its count is due then, unless a line takes it.
    void countDue(ThrottledLog& log, Clock::time_point due)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_running) {
                return;
            }
            const auto [entry, added] = m_due.emplace(&log, due);
            if (!added) {
                entry->second = std::min(entry->second, due);
            }
        }
        m_changed.notify_all();
    }

    void forget(ThrottledLog& log)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_due.erase(&log);
    }

private:
    HeldBackCounts() = default;
    ~HeldBackCounts() { stop(); }

    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stopping) {
            if (m_due.empty()) {
                m_changed.wait(lock);
            } else {
                m_changed.wait_until(lock, earliestDue());
            }
            if (m_stopping) {
                break;
            }
            const std::vector<ThrottledLog::HeldBackLine> lines = takeDue(Clock::now(), false);
            // Written outside the lock: a log that counts a line meanwhile does not wait for the write.
            lock.unlock();
            write(lines);
            lock.lock();
        }
    }

    // Under m_mutex.
    Clock::time_point earliestDue() const
    {
        Clock::time_point earliest = Clock::time_point::max();
        for (const auto& entry : m_due) {
            earliest = std::min(earliest, entry.second);
        }
        return earliest;
    }

    // Under m_mutex: the counts due at now, or every count held; the logs still holding lines back stay with their
    // new due times.
    std::vector<ThrottledLog::HeldBackLine> takeDue(Clock::time_point now, bool all)
    {
        std::vector<ThrottledLog::HeldBackLine> lines;
        for (auto entry = m_due.begin(); entry != m_due.end();) {
            if (!all && entry->second > now) {
                ++entry;
                continue;
            }
            std::optional<Clock::time_point> next;
            if (std::optional<ThrottledLog::HeldBackLine> line = entry->first->takeDueCount(now, all, next)) {
                lines.push_back(std::move(*line));
            }
            if (next) {
                entry->second = *next;
                ++entry;
            } else {
                entry = m_due.erase(entry);
            }
        }
        return lines;
    }

    static void write(const std::vector<ThrottledLog::HeldBackLine>& lines)
    {
        for (const ThrottledLog::HeldBackLine& line : lines) {
            ThrottledLog::write(line.warning, line.text);
        }
    }

    std::mutex m_mutex; // covers the members below; taken before a log's own
    std::condition_variable m_changed;
    std::map<ThrottledLog*, Clock::time_point> m_due;
    bool m_running = false;
    bool m_stopping = false;
    std::thread m_thread;
};

ThrottledLog::Flusher::Flusher()
{
    HeldBackCounts::instance().start();
}

ThrottledLog::Flusher::~Flusher()
{
    HeldBackCounts::instance().stop();
}

ThrottledLog::ThrottledLog(QString kind)
    : ThrottledLog(std::move(kind), std::chrono::milliseconds(DaemonSettings::instance().repeatedLogMs()))
{
}

ThrottledLog::ThrottledLog(QString kind, std::chrono::milliseconds interval)
    : m_kind(std::move(kind)), m_interval(interval)
{
    HeldBackCounts::instance();
}

ThrottledLog::~ThrottledLog()
{
    HeldBackCounts::instance().forget(*this);
}

void ThrottledLog::info(const std::function<QString()>& line)
{
    log(false, line);
}

void ThrottledLog::warning(const std::function<QString()>& line)
{
    log(true, line);
}

void ThrottledLog::log(bool warning, const std::function<QString()>& line)
{
    uint64_t heldBack = 0;
    std::optional<Clock::time_point> countDue;
    if (admit(warning, heldBack, countDue)) {
        write(warning, withHeldBack(line(), heldBack));
    } else if (countDue) {
        HeldBackCounts::instance().countDue(*this, *countDue);
    }
}

bool ThrottledLog::admit(bool warning, uint64_t& heldBack, std::optional<Clock::time_point>& countDue)
{
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_written && now - m_lastWritten < m_interval) {
        if (m_heldBack++ == 0) {
            countDue = m_lastWritten + m_interval;
        }
        m_heldBackWarning = m_heldBackWarning || warning;
        return false;
    }
    heldBack = m_heldBack;
    m_heldBack = 0;
    m_heldBackWarning = false;
    m_lastWritten = now;
    m_written = true;
    return true;
}

std::optional<ThrottledLog::HeldBackLine> ThrottledLog::takeDueCount(Clock::time_point now, bool evenIfEarly,
                                                                     std::optional<Clock::time_point>& countDue)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_heldBack == 0) {
        return std::nullopt;
    }
    if (!evenIfEarly && now - m_lastWritten < m_interval) {
        countDue = m_lastWritten + m_interval;
        return std::nullopt;
    }
    HeldBackLine line{QStringLiteral("%1: %2 more not logged since the last").arg(m_kind).arg(m_heldBack),
                      m_heldBackWarning};
    m_heldBack = 0;
    m_heldBackWarning = false;
    m_lastWritten = now;
    m_written = true;
    return line;
}

QString ThrottledLog::withHeldBack(const QString& line, uint64_t heldBack)
{
    return heldBack == 0 ? line
                         : QStringLiteral("%1 (%2 more like it not logged since the last)").arg(line).arg(heldBack);
}

void ThrottledLog::write(bool warning, const QString& line)
{
    if (warning) {
        qCWarning(daemonLog).noquote() << line;
    } else {
        qInfo().noquote() << line;
    }
}
