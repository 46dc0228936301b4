// Ends the event loop with a failure code when the session bus connection is lost.
#pragma once

#include <QDBusConnection>
#include <QObject>

class BusLossWatch : public QObject
{
    Q_OBJECT

public:
    // Watches bus; its loss makes the event loop return exitCode, so that the session starts a new daemon by
    // activation instead of keeping one that no plug-in can reach.
    BusLossWatch(QDBusConnection bus, int exitCode, QObject* parent = nullptr);

    // Whether the bus is gone: the loss is told only to a watch that exists then, and quits only a running loop, so
    // the caller asks this before it enters the loop.
    bool lost() const;

private slots:
    void busLost();

private:
    QDBusConnection m_bus;
    const int m_exitCode;
    bool m_lost = false;
};
