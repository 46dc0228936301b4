// ActiveConnectionQuery: one asynchronous call a question, on the session bus.
#include "activeconnection.h"

#include "clientsettings.h"
#include "utils.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Asks the network daemon for the active connection without blocking and reads the reply. A reply
// passes through answerOf, which turns an error or anything but a single string into nullopt, and
// then reaches the caller's handler. isOnlineBy and wifiNameOf interpret the answer afterwards.
ActiveConnectionQuery::Answer answerOf(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1 ||
        reply.arguments().constFirst().userType() != QMetaType::QString) {
        return std::nullopt;
    }
    return reply.arguments().constFirst().toString();
}

} // namespace

ActiveConnectionQuery::ActiveConnectionQuery(QObject* parent) : QObject(parent) {}

void ActiveConnectionQuery::ask(std::function<void(const Answer&)> handle)
{
    const QString name = QStringLiteral("com.vorlen.daemon.Network");
    const QDBusMessage call = QDBusMessage::createMethodCall(name, QStringLiteral("/com/vorlen/daemon/Network"), name,
                                                             QStringLiteral("GetActiveConnectionInfo"));
    // Being a child of this object, the watcher goes with it, and the handler then never runs.
    auto* watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(call, ClientSettings::instance().networkQueryTimeoutMs()), this);
    ++m_waiting;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, handle = std::move(handle)] {
        watcher->deleteLater();
        // Counted down before the handler runs, so the handler can ask again and isWaiting no
        // longer includes this question.
        --m_waiting;
        handle(answerOf(watcher->reply()));
    });
}

bool isOnlineBy(const ActiveConnectionQuery::Answer& answer)
{
    if (!answer) {
        return !Utils::ipAddressesNoVirtual().isEmpty();
    }
    // Only the exact text "null" means offline; even an empty string counts as online.
    return *answer != QLatin1String("null");
}

QString wifiNameOf(const QString& connectionInfo)
{
    // Text that is no JSON object gives an empty object, whose missing values read as empty
    // strings.
    const QJsonObject connection = QJsonDocument::fromJson(connectionInfo.toUtf8()).object();
    if (connection.value(QStringLiteral("ConnectionType")).toString() == QLatin1String("wired")) {
        return QString();
    }
    return connection.value(QStringLiteral("Ssid")).toString();
}
