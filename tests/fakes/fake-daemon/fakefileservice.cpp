// FakeFileService: answers by the member table, records, and delays, fails or drops replies on request.
#include "fakefileservice.h"

#include "daemoninterface.h"
#include "dbusjson.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace {

// Serves the calls to the daemon's path. For each call handleMessage lets answerTo choose an
// answer from the member table and m_behaviour, records the call with the kind of answer, raises
// the echo if there is one, and sends the answer at once or after the delay. Recording comes
// before sending, so a caller that has its reply already finds the call in calls(). The setters
// change m_behaviour, which is read anew for each call.
bool isIntrospection(const QDBusMessage& message)
{
    const QString interface = message.interface();
    return message.member() == QLatin1String("Introspect") &&
           (interface.isEmpty() || interface == QLatin1String("org.freedesktop.DBus.Introspectable"));
}

// D-Bus allows a method call without an interface; such a call is matched by member and signature
// alone.
bool isOurInterface(const QDBusMessage& message)
{
    return message.interface().isEmpty() || message.interface() == QLatin1String(DaemonInterface::kInterface);
}

// The errors a Qt adaptor sends for a member or interface it does not have.
QDBusMessage unknownMemberError(const QDBusMessage& message)
{
    // The interface is checked first, so a known member called on a foreign interface is reported
    // as an unknown interface and not as an unknown method.
    if (!isOurInterface(message)) {
        return message.createErrorReply(
            QDBusError::UnknownInterface,
            QStringLiteral("No such interface '%1' at object path '%2'").arg(message.interface(), message.path()));
    }
    const QString where = message.interface().isEmpty() ? QStringLiteral("any interface")
                                                        : QStringLiteral("interface '%1'").arg(message.interface());
    return message.createErrorReply(QDBusError::UnknownMethod,
                                    QStringLiteral("No such method '%1' in %2 at object path '%3' (signature '%4')")
                                        .arg(message.member(), where, message.path(), message.signature()));
}

void updateSet(QSet<QString>& set, const QString& member)
{
    if (member.isEmpty()) {
        set.clear();
    } else {
        set.insert(member);
    }
}

} // namespace

FakeFileService::FakeFileService(const QString& recordPath, QObject* parent)
    : QDBusVirtualObject(parent), m_record(recordPath)
{
}

bool FakeFileService::openRecord()
{
    // Without a path this succeeds and leaves the file closed; record() and clear() then skip it
    // and only the list in memory is used. An existing file is emptied.
    return m_record.fileName().isEmpty() || m_record.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

bool FakeFileService::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    // Returning false leaves the message to Qt, which answers introspection with the help of
    // introspect(). Such calls are not recorded.
    if (message.type() != QDBusMessage::MethodCallMessage || isIntrospection(message)) {
        return false;
    }
    QString answerName;
    const QDBusMessage answer = answerTo(message, &answerName);
    record(message, answerName);
    // Only a call answered normally has an effect; silent, failing and unknown calls raise no
    // echo. The echo signal is sent before the reply.
    if (answerName == QLatin1String("reply")) {
        echo(message);
    }
    // An invalid message is answerTo's sign for a silent member: the caller gets nothing and runs
    // into its own timeout. The call still counts as handled, or Qt would answer it with an error.
    if (answer.type() == QDBusMessage::InvalidMessage || !message.isReplyRequired()) {
        return true;
    }
    if (m_behaviour.replyDelayMs == 0) {
        connection.send(answer);
    } else {
        // The lambda holds its own copies of the connection and the answer, because the references
        // end with this method. The timer does not block, so other calls are served meanwhile, and
        // it is dropped if the service is destroyed first.
        QTimer::singleShot(int(m_behaviour.replyDelayMs), this, [connection, answer] { connection.send(answer); });
    }
    return true;
}

// As the daemon does: a deleted history item reaches every plug-in as "140000" with its task id.
void FakeFileService::echo(const QDBusMessage& message)
{
    if (message.member() == QLatin1String("transmissionDetele")) {
        emit transferResult(
            TransferResult{0, QString(), QStringLiteral("140000"), 0, message.arguments().value(0).toULongLong(), 0},
            0);
    }
}

QDBusMessage FakeFileService::answerTo(const QDBusMessage& message, QString* answerName) const
{
    const QString member = message.member();
    const DaemonInterface::Member* method =
        isOurInterface(message) ? DaemonInterface::findMethod(member, message.signature()) : nullptr;
    // The order of the checks decides: an unknown member gets its error even if it was set silent
    // or failing, and a member in both sets stays silent.
    if (!method) {
        // The record keeps the last part of the error name:
        // "org.freedesktop.DBus.Error.UnknownMethod" is noted as "UnknownMethod".
        const QDBusMessage error = unknownMemberError(message);
        *answerName = error.errorName().section(QLatin1Char('.'), -1);
        return error;
    }
    if (m_behaviour.silent.contains(member)) {
        *answerName = QStringLiteral("silent");
        return QDBusMessage();
    }
    if (m_behaviour.failing.contains(member)) {
        *answerName = QStringLiteral("failed");
        return message.createErrorReply(QDBusError::Failed, QStringLiteral("fake daemon: %1 fails").arg(member));
    }
    *answerName = QStringLiteral("reply");
    QDBusMessage reply = message.createReply();
    // The configured value is chosen by reply type and not by member, so a second method that
    // returns "t" would share the value meant for openFile.
    if (method->replyType == QLatin1String("t")) {
        reply << QVariant::fromValue(qulonglong(m_behaviour.openFileReply));
    } else if (method->replyType == QLatin1String("b")) {
        reply << m_behaviour.checkMyPhoneAuth;
    }
    return reply;
}

void FakeFileService::record(const QDBusMessage& message, const QString& answerName)
{
    QJsonArray arguments;
    for (const QVariant& argument : message.arguments()) {
        arguments.append(dbusValueToJson(argument));
    }
    const QJsonObject call{{QStringLiteral("member"), message.member()},
                           {QStringLiteral("signature"), message.signature()},
                           {QStringLiteral("arguments"), arguments},
                           {QStringLiteral("answer"), answerName}};
    // Compact JSON has no line breaks, and those inside strings are escaped, so each call takes
    // exactly one line.
    const QByteArray line = QJsonDocument(call).toJson(QJsonDocument::Compact);
    m_calls.append(QString::fromUtf8(line));
    if (m_record.isOpen()) {
        m_record.write(line + '\n');
        // Flushed after each call so that a test in another process can read the line while the
        // fake still runs.
        m_record.flush();
    }
}

QString FakeFileService::introspect(const QString&) const
{
    return DaemonInterface::introspectionXml();
}

void FakeFileService::setFailing(const QString& member)
{
    updateSet(m_behaviour.failing, member);
}

void FakeFileService::setSilent(const QString& member)
{
    updateSet(m_behaviour.silent, member);
}

void FakeFileService::clear()
{
    m_calls.clear();
    if (m_record.isOpen()) {
        // The file stays open and the next call is written at its start again.
        m_record.resize(0);
        m_record.seek(0);
    }
}

void FakeFileService::reset()
{
    clear();
    // A fresh Behaviour means task id 1 for openFile, true for checkMyPhoneAuth, no delay, and no
    // failing or silent members.
    m_behaviour = Behaviour();
}
