// FakeAccountService: the bus side of FakeAccountDaemon, living on its thread.
#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>

class FakeAccountDaemon;

class FakeAccountService : public QDBusVirtualObject
{
    Q_OBJECT

public:
    explicit FakeAccountService(const FakeAccountDaemon& state);

    // Both run on the service's thread.
    bool open();
    void close();

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QDBusMessage answer(const QDBusMessage& call) const;

    const FakeAccountDaemon& m_state;
    QDBusConnection m_connection;
};
