// FakeStartManagerService: the bus side of FakeStartManager, living on its thread.
#pragma once

#include "busfakeobject.h"

class FakeStartManager;

class FakeStartManagerService : public BusFakeObject
{
    Q_OBJECT

public:
    explicit FakeStartManagerService(FakeStartManager& state);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    FakeStartManager& m_state;
};
