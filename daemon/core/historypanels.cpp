// HistoryPanels: the count of open history panels by caller, and the callers that leave the bus.
#include "historypanels.h"

HistoryPanels::HistoryPanels(const QDBusConnection& bus, QObject* parent) : QObject(parent), m_callers(bus, this)
{
    connect(&m_callers, &BusCallerWatch::left, this, &HistoryPanels::forget);
}

quint32 HistoryPanels::update(const QString& caller, bool opened)
{
    if (opened) {
        if (!m_open.contains(caller)) {
            m_callers.watch(caller);
        }
        ++m_open[caller];
        ++m_total;
    } else if (m_open.contains(caller)) {
        // A close from a caller without an entry never gets here, so m_total stays the sum of
        // m_open and can't fall below zero. After two opens and one close the entry is 1 and the
        // watch goes on.
        --m_total;
        if (--m_open[caller] == 0) {
            m_open.remove(caller);
            m_callers.unwatch(caller);
        }
    }
    return m_total;
}

void HistoryPanels::clear()
{
    m_open.clear();
    m_total = 0;
    m_callers.clear();
}

void HistoryPanels::forget(const QString& caller)
{
    m_callers.unwatch(caller);
    // take gives 0 for a caller without an entry, for example when clear ran before its notice
    // came; the total then stays as it is and nothing is emitted.
    const quint32 open = m_open.take(caller);
    if (open == 0) {
        return;
    }
    m_total -= open;
    if (m_total == 0) {
        emit lastPanelsLeft();
    }
}
