// HistoryPanels: the open transfer-history panels of the plug-ins, counted per caller on the bus, so that a caller
// that leaves the bus takes its panels with it.
#pragma once

#include "buscallerwatch.h"

#include <QHash>
#include <QObject>
#include <QString>

class HistoryPanels : public QObject
{
    Q_OBJECT
public:
    // Callers are unique names on bus, which tells when they leave; an empty name is a caller in this process.
    HistoryPanels(const QDBusConnection& bus, QObject* parent);

    // caller opened (true) or closed (false) a panel; a caller closes none that it did not open. Returns the total.
    quint32 update(const QString& caller, bool opened);
    // Every panel counts as closed, as when the session stops.
    void clear();
    quint32 total() const { return m_total; }

signals:
    // A caller left the bus with panels open, and no panel remains open.
    void lastPanelsLeft();

private:
    void forget(const QString& caller);

    BusCallerWatch m_callers;
    QHash<QString, quint32> m_open; // panels by caller, none at 0
    quint32 m_total = 0;
};
