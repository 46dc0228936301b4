// WindowPositionMemory: a window's position kept as "<group>/x" and "<group>/y" in "plugin-config.conf", which
// only the file-manager plug-in creates: nothing is written while the file is missing. It follows its window:
// moves while the window is shown are coalesced into at most one write per interval
// (ClientSettings::positionWriteIntervalMs), the last position winning, and every close writes the position at once.
#pragma once

#include <QObject>
#include <QPoint>
#include <QTimer>

class QWidget;

class WindowPositionMemory : public QObject
{
    Q_OBJECT

public:
    // Becomes a child of window.
    WindowPositionMemory(const QString& group, QWidget* window);

    // "<home>/.config/vorlen/vorlen-pairdesk/plugin-config.conf"
    static QString configFilePath();

    // Writes both texts now; a write still waiting is dropped.
    void write(const QString& x, const QString& y);
    // Writes made into the file so far.
    int writeCount() const { return m_writeCount; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void writeNow(const QPoint& position);
    // Keeps position and writes it within the interval.
    void remember(const QPoint& position);

    QWidget* m_window;
    QString m_group;
    QTimer m_delay;
    QPoint m_pending;
    int m_writeCount = 0;
};
