// LogCapture: one active capture at a time, chained to the previous handler.
#include "logcapture.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {
std::atomic<LogCapture*> active{nullptr};
}

LogCapture::LogCapture()
{
    active = this;
    m_previous = qInstallMessageHandler(&LogCapture::handle);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    active = nullptr;
}

void LogCapture::handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    LogCapture* capture = active;
    if (!capture) {
        return;
    }
    bool forbidden = false;
    {
        QMutexLocker lock(&capture->m_mutex);
        capture->m_lines.append(message);
        for (const QString& text : qAsConst(capture->m_forbidden)) {
            forbidden = forbidden || message.contains(text);
        }
    }
    if (forbidden) {
        fprintf(stderr, "forbidden log message: %s\n", qPrintable(message));
        abort();
    }
    if (capture->m_previous) {
        capture->m_previous(type, context, message);
    }
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&m_mutex);
    return m_lines;
}

bool LogCapture::contains(const QString& text) const
{
    QMutexLocker lock(&m_mutex);
    for (const QString& line : m_lines) {
        if (line.contains(text)) {
            return true;
        }
    }
    return false;
}

void LogCapture::failOn(const QString& text)
{
    QMutexLocker lock(&m_mutex);
    m_forbidden.append(text);
}
