// FakeAccountClient: the thread, the scripted answer, the recorded calls and the callbacks.
#include "fakeaccountclient.h"

#include "fakeaccountclientservice.h"

// Records the calls a test's subject makes and plays back a scripted answer. The test thread and
// the service's thread meet in the state under m_mutex: setAnswer() fills in what record() reads
// when an "Authorize" arrives, and calls() copies out what record() appended. A "Register" has to
// come first, since it sets the target for callbacks. These leave either as the return value of
// record() or, on the test's demand, through sendCallback().
FakeAccountClient::FakeAccountClient(Name name) : m_name(name) {}

FakeAccountClient::~FakeAccountClient()
{
    // Members go in reverse order, so m_thread would outlive m_mutex and m_calls, which the
    // service still uses through record().
    stop();
}

bool FakeAccountClient::start()
{
    if (m_name == Name::HomeSync) {
        return m_thread.start(new FakeAccountClientService(*this, QStringLiteral("com.vorlen.home.sync.Client"),
                                                           QStringLiteral("/com/vorlen/home/sync/Client"),
                                                           QStringLiteral("com.vorlen.home.sync.Client")));
    }
    return m_thread.start(new FakeAccountClientService(*this, QStringLiteral("com.vorlen.vorlenid.Client"),
                                                       QStringLiteral("/com/vorlen/vorlenid/Client"),
                                                       QStringLiteral("com.vorlen.vorlenid.Client")));
}

void FakeAccountClient::stop()
{
    m_thread.stop();
}

void FakeAccountClient::setAnswer(Answer answer, const QString& code)
{
    QMutexLocker lock(&m_mutex);
    m_answer = answer;
    // Replaced even when code is left out, so a later switch back to Authorized needs the code
    // again.
    m_code = code;
}

QList<FakeAccountClient::Call> FakeAccountClient::calls() const
{
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

QList<FakeAccountClient::Call> FakeAccountClient::calls(const QString& member) const
{
    QList<Call> matching;
    // Filters a copy; holding m_mutex here would deadlock, as calls() locks it and QMutex is not
    // recursive.
    for (const Call& call : calls()) {
        if (call.member == member) {
            matching.append(call);
        }
    }
    return matching;
}

QString FakeAccountClient::lastState() const
{
    const QList<Call> authorizations = calls(QStringLiteral("Authorize"));
    // Index 3 is the last "s" of "sasss"; value() gives an empty string if it is absent.
    return authorizations.isEmpty() ? QString() : authorizations.last().arguments.value(3).toString();
}

bool FakeAccountClient::sendOnAuthorized(const QString& code, const QString& state)
{
    return sendCallback(QStringLiteral("OnAuthorized"), {code, state});
}

bool FakeAccountClient::sendOnCancel()
{
    return sendCallback(QStringLiteral("OnCancel"), {});
}

bool FakeAccountClient::sendCallback(const QString& member, const QVariantList& arguments)
{
    QDBusMessage call;
    {
        QMutexLocker lock(&m_mutex);
        call = callback(member, arguments);
    }
    // Not under the lock: the service records calls on its thread meanwhile.
    return call.type() != QDBusMessage::InvalidMessage && m_thread.send(call);
}

QDBusMessage FakeAccountClient::record(const Call& call)
{
    QMutexLocker lock(&m_mutex);
    m_calls.append(call);
    if (call.member == QLatin1String("Register")) {
        // Argument 0 is not kept: Register("a", "b", "c", "d") leaves {"b", "c", "d"}, replacing
        // any earlier target.
        m_target = QStringList{call.arguments.value(1).toString(), call.arguments.value(2).toString(),
                               call.arguments.value(3).toString()};
        return QDBusMessage();
    }
    switch (m_answer) {
    case Answer::Authorized:
        return callback(QStringLiteral("OnAuthorized"), {m_code, call.arguments.value(3).toString()});
    case Answer::Cancel:
        return callback(QStringLiteral("OnCancel"), {});
    case Answer::Nothing:
        break;
    }
    return QDBusMessage();
}

QDBusMessage FakeAccountClient::callback(const QString& member, const QVariantList& arguments) const
{
    // The list is either empty or has three entries, so this means no "Register" yet.
    if (m_target.size() != 3) {
        return QDBusMessage();
    }
    QDBusMessage call = QDBusMessage::createMethodCall(m_target.at(0), m_target.at(1), m_target.at(2), member);
    call.setArguments(arguments);
    return call;
}
