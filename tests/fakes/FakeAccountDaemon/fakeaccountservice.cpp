// FakeAccountService: bus names, object and answers of the fake account daemon.
#include "fakeaccountservice.h"

#include "fakeaccountdaemon.h"

#include <QDBusMessage>
#include <QDBusVariant>

namespace {
// Answers one D-Bus property read, UserInfo, out of state held by a FakeAccountDaemon. Each
// incoming call goes through handleMessage to answer, which builds a reply or an error, and
// sendAfter gets it together with the daemon's current delay. The service keeps only a reference
// to the daemon, which must outlive it.
const QString kAccountInterface = QStringLiteral("com.vorlen.vorlenid");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
} // namespace

FakeAccountService::FakeAccountService(const FakeAccountDaemon& state)
    : BusFakeObject({QStringLiteral("com.vorlen.vorlenid"), QStringLiteral("com.vorlen.sync.Daemon")},
                    QStringLiteral("/com/vorlen/vorlenid")),
      m_state(state)
{
}

QString FakeAccountService::introspect(const QString&) const
{
    return QStringLiteral("<interface name=\"org.freedesktop.DBus.Properties\">"
                          "<method name=\"Get\"><arg direction=\"in\" type=\"s\"/><arg direction=\"in\" type=\"s\"/>"
                          "<arg direction=\"out\" type=\"v\"/></method></interface>");
}

bool FakeAccountService::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    // answer runs before sendAfter is entered, so the reply holds the user info as it stood when
    // the call arrived.
    return sendAfter(connection, answer(message), m_state.replyDelayMs());
}

QDBusMessage FakeAccountService::answer(const QDBusMessage& call) const
{
    const QList<QVariant> arguments = call.arguments();
    if (call.interface() != kPropertiesInterface || call.member() != QLatin1String("Get")) {
        return call.createErrorReply(QDBusError::UnknownMethod, call.member());
    }
    // The size is tested first because at(0) and at(1) need both arguments to exist.
    if (arguments.size() != 2 || arguments.at(0).toString() != kAccountInterface ||
        arguments.at(1).toString() != QLatin1String("UserInfo")) {
        return call.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("unknown property"));
    }
    const FakeAccountDaemon::UserInfo user = m_state.userInfo();
    const QVariantMap info{{QStringLiteral("Username"), user.userName}, {QStringLiteral("IsLoggedIn"), user.loggedIn}};
    // Get returns type "v", so the map is wrapped in a QDBusVariant; without it the reply would
    // carry a bare a{sv}.
    return call.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(info))));
}
