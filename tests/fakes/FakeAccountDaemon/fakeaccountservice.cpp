// FakeAccountService: bus names, object and answers of the fake account daemon.
#include "fakeaccountservice.h"

#include "fakeaccountdaemon.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QTimer>

namespace {
const QString kObjectPath = QStringLiteral("/com/vorlen/vorlenid");
const QString kAccountInterface = QStringLiteral("com.vorlen.vorlenid");
const QStringList kServiceNames = {QStringLiteral("com.vorlen.vorlenid"), QStringLiteral("com.vorlen.sync.Daemon")};
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
} // namespace

FakeAccountService::FakeAccountService(const FakeAccountDaemon& state)
    : m_state(state), m_connection(QStringLiteral("not connected"))
{
}

bool FakeAccountService::open()
{
    const QString name = QStringLiteral("fake-account-daemon-%1").arg(quintptr(this));
    m_connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    if (!m_connection.isConnected() || !m_connection.registerVirtualObject(kObjectPath, this)) {
        return false;
    }
    for (const QString& service : kServiceNames) {
        if (!m_connection.registerService(service)) {
            return false;
        }
    }
    return true;
}

void FakeAccountService::close()
{
    for (const QString& service : kServiceNames) {
        m_connection.unregisterService(service);
    }
    m_connection.unregisterObject(kObjectPath);
    QDBusConnection::disconnectFromBus(m_connection.name());
}

QString FakeAccountService::introspect(const QString&) const
{
    return QStringLiteral("<interface name=\"org.freedesktop.DBus.Properties\">"
                          "<method name=\"Get\"><arg direction=\"in\" type=\"s\"/><arg direction=\"in\" type=\"s\"/>"
                          "<arg direction=\"out\" type=\"v\"/></method></interface>");
}

bool FakeAccountService::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    const QDBusMessage reply = answer(message);
    const int delayMs = m_state.replyDelayMs();
    if (delayMs <= 0) {
        return connection.send(reply);
    }
    // The timer belongs to this object, so a stop before it fires drops the answer.
    QTimer::singleShot(delayMs, this, [connection, reply] { connection.send(reply); });
    return true;
}

QDBusMessage FakeAccountService::answer(const QDBusMessage& call) const
{
    const QList<QVariant> arguments = call.arguments();
    if (call.interface() != kPropertiesInterface || call.member() != QLatin1String("Get")) {
        return call.createErrorReply(QDBusError::UnknownMethod, call.member());
    }
    if (arguments.size() != 2 || arguments.at(0).toString() != kAccountInterface ||
        arguments.at(1).toString() != QLatin1String("UserInfo")) {
        return call.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("unknown property"));
    }
    const FakeAccountDaemon::UserInfo user = m_state.userInfo();
    const QVariantMap info{{QStringLiteral("Username"), user.userName}, {QStringLiteral("IsLoggedIn"), user.loggedIn}};
    return call.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(info))));
}
