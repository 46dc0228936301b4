// FakeNetworkDaemonService: the name, object and answers of the fake network daemon.
#include "fakenetworkdaemonservice.h"

#include "fakenetworkdaemon.h"

#include <QDBusMessage>

// Answers the one D-Bus method of the fake network daemon. A matching call goes to the shared
// state, which counts it and picks the text, and the reply leaves on the connection that brought
// the call. The bus name and the interface are the same text, so serviceName serves both the
// registration and the check of a message.
FakeNetworkDaemonService::FakeNetworkDaemonService(FakeNetworkDaemon& state)
    : BusFakeObject({serviceName()}, objectPath()), m_state(state)
{
}

QString FakeNetworkDaemonService::serviceName()
{
    return QStringLiteral("com.vorlen.daemon.Network");
}

QString FakeNetworkDaemonService::objectPath()
{
    return QStringLiteral("/com/vorlen/daemon/Network");
}

QString FakeNetworkDaemonService::introspect(const QString&) const
{
    return QStringLiteral("<interface name=\"com.vorlen.daemon.Network\">"
                          "<method name=\"GetActiveConnectionInfo\"><arg direction=\"out\" type=\"s\"/></method>"
                          "</interface>");
}

bool FakeNetworkDaemonService::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    // A call that names no interface or brings arguments also ends here, and is not counted.
    if (message.interface() != serviceName() || message.member() != QLatin1String("GetActiveConnectionInfo") ||
        !message.signature().isEmpty()) {
        return connection.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
    }
    // An empty answer still leads to a return of true: false would tell Qt that the message was
    // not handled, and Qt would send an error reply itself.
    const std::optional<QString> info = m_state.answerConnectionInfo();
    // Unanswered: the caller waits for its own time-out.
    return !info || connection.send(message.createReply(*info));
}
