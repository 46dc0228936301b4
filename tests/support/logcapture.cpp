// LogCapture: one active capture at a time, chained to the previous handler.
#include "logcapture.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {
// Covers active and the active capture's lines and forbidden texts: a thread that logs while the capture ends
// must not reach it once it is gone.
std::mutex activeMutex;
LogCapture* active = nullptr;
} // namespace

LogCapture::LogCapture()
{
    const std::lock_guard<std::mutex> lock(activeMutex);
    m_previous = qInstallMessageHandler(&LogCapture::handle);
    active = this;
}

LogCapture::~LogCapture()
{
    const std::lock_guard<std::mutex> lock(activeMutex);
    qInstallMessageHandler(m_previous);
    active = nullptr;
}

void LogCapture::handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    QtMessageHandler previous = nullptr;
    bool forbidden = false;
    {
        const std::lock_guard<std::mutex> lock(activeMutex);
        if (!active) {
            return;
        }
        active->m_lines.append(message);
        for (const QString& text : qAsConst(active->m_forbidden)) {
            forbidden = forbidden || message.contains(text);
        }
        previous = active->m_previous;
    }
    if (forbidden) {
        fprintf(stderr, "forbidden log message: %s\n", qPrintable(message));
        abort();
    }
    if (previous) {
        previous(type, context, message);
    }
}

QStringList LogCapture::lines() const
{
    const std::lock_guard<std::mutex> lock(activeMutex);
    return m_lines;
}

bool LogCapture::contains(const QString& text) const
{
    const std::lock_guard<std::mutex> lock(activeMutex);
    for (const QString& line : m_lines) {
        if (line.contains(text)) {
            return true;
        }
    }
    return false;
}

void LogCapture::failOn(const QString& text)
{
    const std::lock_guard<std::mutex> lock(activeMutex);
    m_forbidden.append(text);
}
