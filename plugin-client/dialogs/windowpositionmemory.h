// WindowPositionMemory: a window's position kept as "<group>/x" and "<group>/y" in "plugin-config.conf", which
// only the file-manager plug-in creates: nothing is written while the file is missing. Moves are coalesced
// into at most one write per interval (ClientSettings::positionWriteIntervalMs), the last position winning.
#pragma once

#include <QObject>
#include <QPoint>
#include <QTimer>

class WindowPositionMemory : public QObject
{
    Q_OBJECT

public:
    WindowPositionMemory(const QString& group, QObject* parent);

    // "<home>/.config/vorlen/vorlen-pairdesk/plugin-config.conf"
    static QString configFilePath();

    // Writes both texts now; a write still waiting is dropped.
    void write(const QString& x, const QString& y);
    void writeNow(const QPoint& position);
    // Keeps position and writes it within the interval.
    void remember(const QPoint& position);
    // Writes made into the file so far.
    int writeCount() const { return m_writeCount; }

private:
    QString m_group;
    QTimer m_delay;
    QPoint m_pending;
    int m_writeCount = 0;
};
