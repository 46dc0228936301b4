// Bus calls that end: a bounded wait for a reply, and the bus's own questions asked that way.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

#include <optional>

// The reply of call, or an empty message once timeoutMs passed or the bus went. The bus library's own blocking wait
// can last forever when the bus goes while a call waits (the call's time limit goes with the connection), and the
// daemon would then never notice the loss; so this waits in short steps against its own deadline.
QDBusMessage replyWithin(const QDBusConnection& bus, const QDBusMessage& call, int timeoutMs);

// The bus's answers, each waited for at most the "timers/busCallTimeoutMs" setting; nothing when it did not answer.
std::optional<bool> busNameHasOwner(const QDBusConnection& bus, const QString& name);
// The unique name that owns name; nothing when none does or the bus did not answer.
std::optional<QString> busNameOwner(const QDBusConnection& bus, const QString& name);
// Asks for name without queueing and without letting another connection take it later; the bus's reply (an error
// message when it did not answer), whose first argument is 1 when this connection now owns the name.
QDBusMessage requestBusName(const QDBusConnection& bus, const QString& name);
// Gives name back; false when the bus did not confirm it.
bool releaseBusName(const QDBusConnection& bus, const QString& name);
