// FakeStartManagerService: the name, object and answers of the fake start manager.
#include "fakestartmanagerservice.h"

#include "fakestartmanager.h"

#include <QDBusMessage>

namespace {
// Accepts only LaunchApp with the expected argument types, records the call through
// FakeStartManager and lets the answer returned there choose between an error, a delayed success
// and a success at once. The bus name and the interface differ here, and messages are checked
// against the interface.
const QString kInterface = QStringLiteral("com.vorlen.StartManager");
} // namespace

FakeStartManagerService::FakeStartManagerService(FakeStartManager& state)
    : BusFakeObject({QStringLiteral("com.vorlen.SessionManager")}, QStringLiteral("/com/vorlen/StartManager")),
      m_state(state)
{
}

QString FakeStartManagerService::introspect(const QString&) const
{
    return QStringLiteral("<interface name=\"com.vorlen.StartManager\">"
                          "<method name=\"LaunchApp\"><arg direction=\"in\" type=\"s\"/>"
                          "<arg direction=\"in\" type=\"u\"/><arg direction=\"in\" type=\"as\"/></method>"
                          "</interface>");
}

bool FakeStartManagerService::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    if (message.interface() != kInterface || message.member() != QLatin1String("LaunchApp") ||
        message.signature() != QLatin1String("suas")) {
        // Rejected calls are not recorded, so launches() holds only well-formed ones.
        return connection.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
    }
    // The signature "suas" reads as s, u and as, so indexes 0 to 2 exist and hold a text, an
    // unsigned number and a list of texts.
    const QList<QVariant> arguments = message.arguments();
    int lateMs = 0;
    switch (m_state.record({arguments.at(0).toString(), arguments.at(1).toUInt(), arguments.at(2).toStringList()},
                           lateMs)) {
    case FakeStartManager::Answer::Error:
        return connection.send(message.createErrorReply(QStringLiteral("com.vorlen.StartManager.Error"),
                                                        QStringLiteral("the application could not be started")));
    case FakeStartManager::Answer::Late:
        // With lateMs at 0, the default of setAnswer, sendAfter replies at once and Late behaves
        // like Success.
        return sendAfter(connection, message.createReply(), lateMs);
    case FakeStartManager::Answer::Success:
        break;
    }
    return connection.send(message.createReply());
}
