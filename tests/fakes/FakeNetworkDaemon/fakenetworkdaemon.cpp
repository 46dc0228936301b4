// FakeNetworkDaemon: signals only, so one bus connection without a thread of its own serves.
#include "fakenetworkdaemon.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace {

const QString kConnectionName = QStringLiteral("fake-network-daemon");
const QString kServiceName = QStringLiteral("com.vorlen.daemon.Network");

} // namespace

FakeNetworkDaemon::FakeNetworkDaemon() : m_bus(QString()) {}

FakeNetworkDaemon::~FakeNetworkDaemon()
{
    if (m_bus.isConnected()) {
        m_bus.unregisterService(kServiceName);
    }
    QDBusConnection::disconnectFromBus(kConnectionName);
}

bool FakeNetworkDaemon::start()
{
    m_bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnectionName);
    return m_bus.isConnected() && m_bus.registerService(kServiceName);
}

bool FakeNetworkDaemon::sendPropertiesChanged(const QVariantMap& changed)
{
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/com/vorlen/daemon/Network"),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << kServiceName << changed << QStringList();
    return m_bus.send(signal);
}
