// FakeAccountService: the bus side of FakeAccountDaemon, living on its thread.
#pragma once

#include "busfakeobject.h"

class FakeAccountDaemon;

class FakeAccountService : public BusFakeObject
{
    Q_OBJECT

public:
    explicit FakeAccountService(const FakeAccountDaemon& state);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QDBusMessage answer(const QDBusMessage& call) const;

    const FakeAccountDaemon& m_state;
};
