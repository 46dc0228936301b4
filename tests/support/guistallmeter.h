// GuiStallMeter: the GUI thread's longest stall, as the longest lateness of a 10 ms timer's ticks.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

class GuiStallMeter : public QObject
{
public:
    explicit GuiStallMeter(int intervalMs = 10);

    // Starts measuring anew.
    void start();
    // Stops; a stall that has not yet ended counts up to now.
    void stop();
    bool isActive() const { return m_timer.isActive(); }
    // How much later than its interval the latest tick came, at most, since start.
    qint64 longestStallMs() const { return m_longestMs; }

    // Runs the event loop with the meter on until done() is true or timeoutMs passed; false on the time-out.
    bool measureUntil(const std::function<bool()>& done, int timeoutMs);

private:
    void tick();

    int m_intervalMs;
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    qint64 m_longestMs = 0;
};
