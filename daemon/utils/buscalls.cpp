// Bus calls that end: a bounded wait for a reply, and the bus's own questions asked that way.
#include "buscalls.h"

#include "daemonsettings.h"

#include <QDBusPendingCall>
#include <QDeadlineTimer>
#include <QThread>

namespace {

constexpr uint kDoNotQueue = 4;

// The bus's reply to one of its own methods, or an empty message when it did not answer in time.
QDBusMessage askBus(const QDBusConnection& bus, const QString& method, const QVariantList& arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), method);
    call.setArguments(arguments);
    return replyWithin(bus, call, DaemonSettings::instance().busCallTimeoutMs());
}

// The reply's first argument, when the bus answered with one.
QVariant answerOf(const QDBusConnection& bus, const QString& method, const QVariantList& arguments)
{
    const QDBusMessage reply = askBus(bus, method, arguments);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return QVariant();
    }
    return reply.arguments().first();
}

} // namespace

QDBusMessage replyWithin(const QDBusConnection& bus, const QDBusMessage& call, int timeoutMs)
{
    constexpr unsigned long kStepMs = 1;
    const QDeadlineTimer deadline(timeoutMs);
    const QDBusPendingCall pending = bus.asyncCall(call, timeoutMs);
    while (!pending.isFinished()) {
        if (deadline.hasExpired() || !bus.isConnected()) {
            return QDBusMessage();
        }
        QThread::msleep(kStepMs);
    }
    return pending.reply();
}

std::optional<bool> busNameHasOwner(const QDBusConnection& bus, const QString& name)
{
    const QVariant answer = answerOf(bus, QStringLiteral("NameHasOwner"), {name});
    if (answer.type() != QVariant::Bool) {
        return std::nullopt;
    }
    return answer.toBool();
}

std::optional<QString> busNameOwner(const QDBusConnection& bus, const QString& name)
{
    const QVariant answer = answerOf(bus, QStringLiteral("GetNameOwner"), {name});
    if (answer.type() != QVariant::String) {
        return std::nullopt;
    }
    return answer.toString();
}

QDBusMessage requestBusName(const QDBusConnection& bus, const QString& name)
{
    const QDBusMessage reply = askBus(bus, QStringLiteral("RequestName"), {name, kDoNotQueue});
    if (reply.type() == QDBusMessage::InvalidMessage) {
        return QDBusMessage::createError(QDBusError::NoReply, QStringLiteral("the session bus did not answer"));
    }
    return reply;
}

bool releaseBusName(const QDBusConnection& bus, const QString& name)
{
    return answerOf(bus, QStringLiteral("ReleaseName"), {name}).isValid();
}
