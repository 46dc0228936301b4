// BusLossWatch: the bus library's local "Disconnected" signal quits the event loop.
#include "buslosswatch.h"

#include <QCoreApplication>
#include <QDebug>

BusLossWatch::BusLossWatch(QDBusConnection bus, int exitCode, QObject* parent)
    : QObject(parent), m_bus(bus), m_exitCode(exitCode)
{
    // The bus library raises this signal itself, within the process, so it carries no service name
    // to match and the first argument stays empty.
    m_bus.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"),
                  QStringLiteral("org.freedesktop.DBus.Local"), QStringLiteral("Disconnected"), this, SLOT(busLost()));
}

bool BusLossWatch::lost() const
{
    if (m_lost) {
        return true;
    }
    // The signal may not have been handled yet, so the connection itself is asked too. This const
    // method leaves m_lost as it is, so each later call that finds the loss this way logs it
    // again.
    if (m_bus.isConnected()) {
        return false;
    }
    qInfo() << "the session bus connection is lost";
    return true;
}

void BusLossWatch::busLost()
{
    qInfo() << "the session bus connection is lost";
    m_lost = true;
    QCoreApplication::exit(m_exitCode);
}
