// GuiStallMeter: a precise timer whose late ticks are the stalls.
#include "guistallmeter.h"

#include <QCoreApplication>
#include <QThread>

GuiStallMeter::GuiStallMeter(int intervalMs) : m_intervalMs(intervalMs)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &GuiStallMeter::tick);
}

void GuiStallMeter::start()
{
    m_longestMs = 0;
    m_sinceTick.start();
    m_timer.start();
}

void GuiStallMeter::stop()
{
    tick();
    m_timer.stop();
}

void GuiStallMeter::tick()
{
    m_longestMs = qMax(m_longestMs, m_sinceTick.restart() - m_intervalMs);
}

bool GuiStallMeter::measureUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}
