// DaemonWatch: the owner changes of the daemon's bus name as left and arrived.
#include "daemonwatch.h"

#include <QDBusAbstractInterface>
#include <QDebug>

// Splits one owner change into two independent tests, so it can emit left(), arrived() or both, in
// that order.
DaemonWatch::DaemonWatch(const QDBusAbstractInterface& proxy, QObject* parent)
    : QObject(parent), m_watcher(proxy.service(), proxy.connection(), QDBusServiceWatcher::WatchForOwnerChange)
{
    connect(&m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString& service, const QString& oldOwner, const QString& newOwner) {
                // An empty old owner means that nobody held the name before, so a daemon's first
                // start gives only arrived().
                if (!oldOwner.isEmpty()) {
                    qInfo().noquote() << "DaemonWatch:" << service << "left the bus";
                    emit left();
                }
                if (!newOwner.isEmpty()) {
                    qInfo().noquote() << "DaemonWatch:" << service << "is on the bus";
                    emit arrived();
                }
            });
}
