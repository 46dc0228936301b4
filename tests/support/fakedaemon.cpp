// FakeDaemon: process control and typed wrappers of the fake daemon's control members.
#include "fakedaemon.h"

#include <QDBusConnection>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <csignal>

namespace {

// Drives a fake daemon in a child process through blocking D-Bus calls to its control object. The
// setters and emitters wrap their arguments in variants and go through succeeded() to control(),
// which needs the fake to own its bus name, so start() comes first. In the other direction calls()
// fetches the recorded calls as JSON lines, and parseCall() uses the signature in each line to
// give the arguments back their types. Here an empty path yields no option at all, not "--record"
// with an empty value.
QStringList recordArguments(const QString& recordPath)
{
    return recordPath.isEmpty() ? QStringList() : QStringList{QStringLiteral("--record"), recordPath};
}

// QtDBus picks the wire type from the variant's C++ type, so a 64-bit argument has to be a
// qulonglong to travel as "t"; a plain int would go out as "i".
QVariant t(quint64 value)
{
    return QVariant::fromValue(qulonglong(value));
}

// Splits a signature into its single complete types: "sas(ii)" gives "s", "as", "(ii)".
QStringList completeTypes(const QString& signature)
{
    QStringList types;
    int start = 0;
    int depth = 0;
    for (int i = 0; i < signature.size(); ++i) {
        const QChar c = signature.at(i);
        if (c == QLatin1Char('(') || c == QLatin1Char('{')) {
            ++depth;
        } else if (c == QLatin1Char(')') || c == QLatin1Char('}')) {
            --depth;
        }
        // A type ends at depth 0 on any character but "a", which only announces the element type
        // after it. In "sa{sv}" the "s" ends the first type; "a" is passed over, "{" raises the
        // depth to 1, and only "}" brings it back to 0 and ends "a{sv}".
        if (depth == 0 && c != QLatin1Char('a')) {
            types.append(signature.mid(start, i - start + 1));
            start = i + 1;
        }
    }
    return types;
}

// 64-bit values beyond +/-2^53 come as decimal text.
QVariant typedValue(const QString& type, const QJsonValue& value)
{
    // JSON numbers are held as doubles in places, and a double cannot hold 9007199254740993 (2^53
    // + 1) exactly, hence the text form for such values.
    if (type == QLatin1String("t")) {
        return QVariant::fromValue(value.isString() ? value.toString().toULongLong()
                                                    : qulonglong(value.toVariant().toLongLong()));
    }
    if (type == QLatin1String("x")) {
        return value.isString() ? value.toString().toLongLong() : value.toVariant().toLongLong();
    }
    if (type == QLatin1String("y")) {
        return QVariant::fromValue(uchar(value.toInt()));
    }
    if (type == QLatin1String("u")) {
        return uint(value.toVariant().toLongLong());
    }
    if (type == QLatin1String("i") || type == QLatin1String("n") || type == QLatin1String("q")) {
        return value.toInt();
    }
    if (type == QLatin1String("as")) {
        return value.toVariant().toStringList();
    }
    // Strings, booleans, doubles and nested containers keep the type that JSON gives them, and so
    // does an argument whose type is empty because the signature was too short.
    return value.toVariant();
}

} // namespace

FakeDaemon::FakeDaemon(const QString& recordPath) : m_process(programPath(), recordArguments(recordPath)) {}

FakeDaemon::FakeDaemon(const QString& program, const QStringList& arguments) : m_process(program, arguments) {}

FakeDaemon::~FakeDaemon()
{
    // Also frees the bus name, so that the next fake in the same test program can take it.
    stop();
}

QString FakeDaemon::programPath()
{
    return QString::fromLocal8Bit(qgetenv("PAIRDESK_BUILD_DIR")) + QStringLiteral("/tests/fakes/fake-daemon");
}

bool FakeDaemon::linkProgram(const QString& linkPath)
{
    return QFile::link(programPath(), linkPath);
}

bool FakeDaemon::start()
{
    // The wait for the name is skipped when the program could not be launched.
    return m_process.start() && m_process.waitForName(5000);
}

void FakeDaemon::stop()
{
    // Makes a second stop() harmless, such as the destructor's after an explicit one.
    if (!m_process.isRunning()) {
        return;
    }
    m_process.sendSignal(SIGTERM);
    // SIGTERM lets the fake end by itself; SIGKILL follows only after 5 s without an exit.
    if (!m_process.waitForExit(5000)) {
        m_process.sendSignal(SIGKILL);
        m_process.waitForExit(5000);
    }
    // The exit of the process and the bus's release of its name are separate events, and a fake
    // started in between could find the name still owned.
    m_process.waitForNameReleased(5000);
}

QDBusMessage FakeDaemon::control(const QString& member, const QVariantList& arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("com.vorlen.daemon"), QStringLiteral("/fake"),
                                                       QStringLiteral("com.vorlen.fake.Control"), member);
    call.setArguments(arguments);
    // Blocks without running the caller's event loop, so signals that the fake emits meanwhile are
    // handled only once the caller gets back to its loop.
    return QDBusConnection::sessionBus().call(call, QDBus::Block, kRoundTripMs);
}

bool FakeDaemon::succeeded(const QString& member, const QVariantList& arguments)
{
    // A D-Bus error and a timeout both come back as an ErrorMessage, so either gives false.
    return control(member, arguments).type() == QDBusMessage::ReplyMessage;
}

bool FakeDaemon::setOpenFileReply(quint64 taskId)
{
    return succeeded(QStringLiteral("setOpenFileReply"), {t(taskId)});
}

bool FakeDaemon::setCheckMyPhoneAuth(bool allowed)
{
    return succeeded(QStringLiteral("setCheckMyPhoneAuth"), {allowed});
}

bool FakeDaemon::setReplyDelay(uint ms)
{
    return succeeded(QStringLiteral("setReplyDelay"), {ms});
}

bool FakeDaemon::setFailing(const QString& member)
{
    return succeeded(QStringLiteral("setFailing"), {member});
}

bool FakeDaemon::setSilent(const QString& member)
{
    return succeeded(QStringLiteral("setSilent"), {member});
}

bool FakeDaemon::clear()
{
    return succeeded(QStringLiteral("clear"), {});
}

bool FakeDaemon::reset()
{
    return succeeded(QStringLiteral("reset"), {});
}

QList<FakeDaemon::Call> FakeDaemon::calls()
{
    QList<Call> result;
    const QDBusMessage reply = control(QStringLiteral("calls"));
    // A failed call leaves the list empty, which looks the same as a fake that recorded nothing.
    if (reply.type() == QDBusMessage::ReplyMessage) {
        for (const QString& line : reply.arguments().constFirst().toStringList()) {
            result.append(parseCall(line));
        }
    }
    return result;
}

// Calls of one connection reach the fake in the order they were sent.
QList<FakeDaemon::Call> FakeDaemon::callsSoFar()
{
    QDBusMessage marker = QDBusMessage::createMethodCall(
        QStringLiteral("com.vorlen.daemon"), QStringLiteral("/daemon/fileservice"),
        QStringLiteral("com.vorlen.daemon.fileservice"), QStringLiteral("transWidgetOpt"));
    marker << false;
    // Sent without waiting for a reply; its arrival is seen in the recorded calls instead.
    QDBusConnection::sessionBus().send(marker);
    QList<Call> result;
    const auto markerArrived = [&] {
        // Each poll replaces the whole list, so the result is the one in which the marker was
        // found last.
        result = calls();
        return !result.isEmpty() && result.constLast().member == QLatin1String("transWidgetOpt");
    };
    if (!QTest::qWaitFor(markerArrived, 5000)) {
        // An entry that no real call matches, so that a lost marker cannot pass for an empty
        // record.
        return {{QStringLiteral("marker lost"), QString(), {}, QString()}};
    }
    // Takes the marker out of this copy only.
    result.removeLast();
    return result;
}

FakeDaemon::Call FakeDaemon::parseCall(const QString& jsonLine)
{
    // A line that is not a JSON object gives an empty object, and so a Call with empty fields.
    const QJsonObject object = QJsonDocument::fromJson(jsonLine.toUtf8()).object();
    Call call{object.value(QStringLiteral("member")).toString(),
              object.value(QStringLiteral("signature")).toString(),
              {},
              object.value(QStringLiteral("answer")).toString()};
    const QStringList types = completeTypes(call.signature);
    const QJsonArray arguments = object.value(QStringLiteral("arguments")).toArray();
    for (int i = 0; i < arguments.size(); ++i) {
        // value(i) gives an empty type past the end of the list. With the signature "tas", the
        // arguments ["5", ["a"]] become the qulonglong 5 and a QStringList of "a".
        call.arguments.append(typedValue(types.value(i), arguments.at(i)));
    }
    return call;
}

bool FakeDaemon::emitCurrentStatus(int status, const QString& info, const QString& tesselId, quint64 context)
{
    return succeeded(QStringLiteral("emitCurrentStatus"), {status, info, tesselId, t(context)});
}

bool FakeDaemon::emitInterruptRequest(int code, const QString& info, quint64 context)
{
    return succeeded(QStringLiteral("emitInterruptRequest"), {code, info, t(context)});
}

bool FakeDaemon::emitInterrupt(int code, const QString& info, quint64 context)
{
    return succeeded(QStringLiteral("emitInterrupt"), {code, info, t(context)});
}

bool FakeDaemon::emitListCatalog(const QStringList& fileList, quint64 context)
{
    return succeeded(QStringLiteral("emitListCatalog"), {fileList, t(context)});
}

bool FakeDaemon::emitTransferResult(quint8 type, const QString& info, const QString& code, quint64 size, quint64 taskId,
                                    int progress, quint64 context)
{
    return succeeded(QStringLiteral("emitTransferResult"),
                     {QVariant::fromValue(uchar(type)), info, code, t(size), t(taskId), progress, t(context)});
}

bool FakeDaemon::emitDifferentTesselIdConnectionRequest(const QString& strMobileName, const QString& tesselName)
{
    return succeeded(QStringLiteral("emitDifferentTesselIdConnectionRequest"), {strMobileName, tesselName});
}

bool FakeDaemon::emitFastTransShow(const QStringList& files, const QString& id)
{
    return succeeded(QStringLiteral("emitFastTransShow"), {files, id});
}

bool FakeDaemon::emitDevList(const QString& devsInfo)
{
    // The text goes out as one string argument, with no check of its content here.
    return succeeded(QStringLiteral("emitDevList"), {devsInfo});
}

bool FakeDaemon::emitDevListUpdate(const QString& devsInfo)
{
    return succeeded(QStringLiteral("emitDevListUpdate"), {devsInfo});
}
