// FakeAccountClientService: the bus side of FakeAccountClient, living on its thread.
#pragma once

#include "busfakeobject.h"

// Turns D-Bus calls into records in a FakeAccountClient, then sends the reply and whatever
// callback the client returns.
class FakeAccountClient;

class FakeAccountClientService : public BusFakeObject
{
    Q_OBJECT

public:
    FakeAccountClientService(FakeAccountClient& state, const QString& service, const QString& path,
                             const QString& interface);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    // Not owned; must outlive this object.
    FakeAccountClient& m_state;
    const QString m_interface;
};
