// BusLossWatch: the bus library's local "Disconnected" signal quits the event loop.
#include "buslosswatch.h"

#include <QCoreApplication>
#include <QDebug>

BusLossWatch::BusLossWatch(QDBusConnection bus, int exitCode, QObject* parent) : QObject(parent), m_exitCode(exitCode)
{
    bus.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"), QStringLiteral("org.freedesktop.DBus.Local"),
                QStringLiteral("Disconnected"), this, SLOT(busLost()));
}

void BusLossWatch::busLost()
{
    qInfo() << "the session bus connection is lost";
    QCoreApplication::exit(m_exitCode);
}
