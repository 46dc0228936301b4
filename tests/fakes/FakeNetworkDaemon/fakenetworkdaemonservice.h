// FakeNetworkDaemonService: the bus side of FakeNetworkDaemon, living on its thread.
#pragma once

#include "busfakeobject.h"

class FakeNetworkDaemon;

class FakeNetworkDaemonService : public BusFakeObject
{
    Q_OBJECT

public:
    explicit FakeNetworkDaemonService(FakeNetworkDaemon& state);

    static QString serviceName();
    static QString objectPath();

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    FakeNetworkDaemon& m_state;
};
