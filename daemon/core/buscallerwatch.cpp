// BusCallerWatch: the bus's notices of callers leaving, and the check for one that left before it was watched.
#include "buscallerwatch.h"

#include "utils/buscalls.h"

BusCallerWatch::BusCallerWatch(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_watcher(QString(), bus, QDBusServiceWatcher::WatchForUnregistration)
{
    connect(&m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, &BusCallerWatch::left);
}

void BusCallerWatch::watch(const QString& caller)
{
    if (caller.isEmpty()) {
        return;
    }
    m_watcher.addWatchedService(caller);
    // One that left before the watch began sends no notice any more.
    if (!busNameHasOwner(m_watcher.connection(), caller).value_or(false)) {
        QMetaObject::invokeMethod(
            this, [this, caller] { emit left(caller); }, Qt::QueuedConnection);
    }
}

void BusCallerWatch::unwatch(const QString& caller)
{
    m_watcher.removeWatchedService(caller);
}

void BusCallerWatch::clear()
{
    m_watcher.setWatchedServices({});
}
