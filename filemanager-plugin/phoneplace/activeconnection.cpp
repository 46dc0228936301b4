// activeConnectionInfo: one call on a message made for it, on the session bus.
#include "activeconnection.h"

#include "clientsettings.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonDocument>
#include <QJsonObject>

std::optional<QString> activeConnectionInfo()
{
    const QString name = QStringLiteral("com.vorlen.daemon.Network");
    const QDBusMessage call = QDBusMessage::createMethodCall(name, QStringLiteral("/com/vorlen/daemon/Network"), name,
                                                             QStringLiteral("GetActiveConnectionInfo"));
    const QDBusMessage reply =
        QDBusConnection::sessionBus().call(call, QDBus::Block, ClientSettings::instance().networkQueryTimeoutMs());
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1 ||
        reply.arguments().constFirst().userType() != QMetaType::QString) {
        return std::nullopt;
    }
    return reply.arguments().constFirst().toString();
}

QString wifiNameOf(const QString& connectionInfo)
{
    const QJsonObject connection = QJsonDocument::fromJson(connectionInfo.toUtf8()).object();
    if (connection.value(QStringLiteral("ConnectionType")).toString() == QLatin1String("wired")) {
        return QString();
    }
    return connection.value(QStringLiteral("Ssid")).toString();
}
