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

private slots:
    void busLost();

private:
    const int m_exitCode;
};
