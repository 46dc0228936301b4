// FakeAccountClientService: the name, object and answers of the fake account client.
#include "fakeaccountclientservice.h"

#include "fakeaccountclient.h"

#include <QDBusMessage>

namespace {

// Member and signature of the two calls the client serves.
const QList<QPair<QString, QString>> kMethods = {{QStringLiteral("Register"), QStringLiteral("ssss")},
                                                 {QStringLiteral("Authorize"), QStringLiteral("sasss")}};

} // namespace

FakeAccountClientService::FakeAccountClientService(FakeAccountClient& state, const QString& service,
                                                   const QString& path, const QString& interface)
    : BusFakeObject({service}, path), m_state(state), m_interface(interface)
{
}

QString FakeAccountClientService::introspect(const QString&) const
{
    // The argument types here must agree with the signatures in kMethods, which handleMessage()
    // checks; %1 becomes the interface, so both client names share this text.
    return QStringLiteral("<interface name=\"%1\">"
                          "<method name=\"Register\"><arg direction=\"in\" type=\"s\"/><arg direction=\"in\" "
                          "type=\"s\"/><arg direction=\"in\" type=\"s\"/><arg direction=\"in\" type=\"s\"/></method>"
                          "<method name=\"Authorize\"><arg direction=\"in\" type=\"s\"/><arg direction=\"in\" "
                          "type=\"as\"/><arg direction=\"in\" type=\"s\"/><arg direction=\"in\" type=\"s\"/></method>"
                          "</interface>")
        .arg(m_interface);
}

bool FakeAccountClientService::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    // Interface, member and full signature must all match, so record() can rely on the argument
    // positions: "Authorize" with "ssss" gets UnknownMethod and is not recorded.
    if (message.interface() != m_interface || !kMethods.contains({message.member(), message.signature()})) {
        return connection.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
    }
    // Recorded before the reply goes out, so a caller that has its reply already finds the call in
    // calls().
    const QDBusMessage callback = m_state.record({message.member(), message.arguments()});
    // The reply goes before the callback on the same connection, so the caller sees its call
    // answered first.
    connection.send(message.createReply());
    // An invalid message means there is nothing to call back, which counts as success.
    return callback.type() == QDBusMessage::InvalidMessage || connection.send(callback);
}
