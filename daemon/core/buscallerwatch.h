// BusCallerWatch: callers of the daemon's interface, by unique bus name, watched until they leave the bus.
#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>

class BusCallerWatch : public QObject
{
    Q_OBJECT
public:
    BusCallerWatch(const QDBusConnection& bus, QObject* parent);

    // An empty name is a caller in this process, which never leaves. A caller that left before its watch began is
    // reported as leaving too, from the event loop.
    void watch(const QString& caller);
    void unwatch(const QString& caller);
    void clear();
    QDBusConnection connection() const { return m_watcher.connection(); }

signals:
    void left(const QString& caller);

private:
    QDBusServiceWatcher m_watcher;
};
