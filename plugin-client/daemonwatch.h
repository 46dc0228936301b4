// DaemonWatch: tells a client of the daemon when the daemon leaves the session bus and when one takes its name.
#pragma once

#include <QDBusServiceWatcher>
#include <QObject>

class QDBusAbstractInterface;

// A daemon that leaves ends its session without SigInterrupt; a new owner of the name knows nothing of the client,
// which asks it for its status again. A name that passes straight to a new owner gives left() before arrived().
class DaemonWatch : public QObject
{
    Q_OBJECT

public:
    // Follows the owner of proxy's service on proxy's connection.
    explicit DaemonWatch(const QDBusAbstractInterface& proxy, QObject* parent = nullptr);

signals:
    void left();
    void arrived();

private:
    QDBusServiceWatcher m_watcher;
};
