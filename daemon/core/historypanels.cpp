// HistoryPanels: the count of open history panels by caller, and the callers that leave the bus.
#include "historypanels.h"

#include <QDBusConnectionInterface>

HistoryPanels::HistoryPanels(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_watcher(QString(), bus, QDBusServiceWatcher::WatchForUnregistration)
{
    connect(&m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, &HistoryPanels::forget);
}

quint32 HistoryPanels::update(const QString& caller, bool opened)
{
    if (opened) {
        if (!m_open.contains(caller)) {
            watch(caller);
        }
        ++m_open[caller];
        ++m_total;
    } else if (m_open.contains(caller)) {
        --m_total;
        if (--m_open[caller] == 0) {
            m_open.remove(caller);
            m_watcher.removeWatchedService(caller);
        }
    }
    return m_total;
}

void HistoryPanels::clear()
{
    m_open.clear();
    m_total = 0;
    m_watcher.setWatchedServices({});
}

void HistoryPanels::watch(const QString& caller)
{
    // A caller in this process (no bus name) never leaves.
    if (caller.isEmpty()) {
        return;
    }
    m_watcher.addWatchedService(caller);
    // One that left before the watch began sends no notice any more.
    QDBusConnectionInterface* bus = m_watcher.connection().interface();
    if (bus && !bus->isServiceRegistered(caller).value()) {
        QMetaObject::invokeMethod(
            this, [this, caller] { forget(caller); }, Qt::QueuedConnection);
    }
}

void HistoryPanels::forget(const QString& caller)
{
    m_watcher.removeWatchedService(caller);
    const quint32 open = m_open.take(caller);
    if (open == 0) {
        return;
    }
    m_total -= open;
    if (m_total == 0) {
        emit lastPanelsLeft();
    }
}
