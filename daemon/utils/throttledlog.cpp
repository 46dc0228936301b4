// ThrottledLog: one line an interval, with the count of those held back.
#include "throttledlog.h"

#include "daemonsettings.h"
#include "logtext.h"

#include <QDebug>

ThrottledLog::ThrottledLog() : ThrottledLog(std::chrono::milliseconds(DaemonSettings::instance().repeatedLogMs())) {}

ThrottledLog::ThrottledLog(std::chrono::milliseconds interval) : m_interval(interval) {}

void ThrottledLog::info(const std::function<QString()>& line)
{
    uint64_t heldBack = 0;
    if (admit(heldBack)) {
        qInfo().noquote() << withHeldBack(line(), heldBack);
    }
}

void ThrottledLog::warning(const std::function<QString()>& line)
{
    uint64_t heldBack = 0;
    if (admit(heldBack)) {
        qCWarning(daemonLog).noquote() << withHeldBack(line(), heldBack);
    }
}

bool ThrottledLog::admit(uint64_t& heldBack)
{
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_written && now - m_lastWritten < m_interval) {
        ++m_heldBack;
        return false;
    }
    heldBack = m_heldBack;
    m_heldBack = 0;
    m_lastWritten = now;
    m_written = true;
    return true;
}

QString ThrottledLog::withHeldBack(const QString& line, uint64_t heldBack)
{
    return heldBack == 0 ? line
                         : QStringLiteral("%1 (%2 more like it not logged since the last)").arg(line).arg(heldBack);
}
