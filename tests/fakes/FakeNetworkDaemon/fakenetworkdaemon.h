// FakeNetworkDaemon: the desktop's network daemon as far as the daemon listens to it: the owner of
// "com.vorlen.daemon.Network" that sends "PropertiesChanged" from "/com/vorlen/daemon/Network".
#pragma once

#include <QDBusConnection>
#include <QString>
#include <QVariantMap>

class FakeNetworkDaemon
{
public:
    FakeNetworkDaemon();
    // Releases the name and closes its bus connection.
    ~FakeNetworkDaemon();
    FakeNetworkDaemon(const FakeNetworkDaemon&) = delete;
    FakeNetworkDaemon& operator=(const FakeNetworkDaemon&) = delete;

    // Connects with a bus connection of its own and takes the name; false when either failed.
    bool start();
    // Sends PropertiesChanged of the network interface with the changed properties; false when it was not sent.
    bool sendPropertiesChanged(const QVariantMap& changed = {});

private:
    QDBusConnection m_bus;
};
