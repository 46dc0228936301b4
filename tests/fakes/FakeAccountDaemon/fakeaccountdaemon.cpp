// FakeAccountDaemon: the thread and the state the service answers with.
#include "fakeaccountdaemon.h"

#include "fakeaccountservice.h"

#include <QDBusMessage>

// Keeps one user and a reply delay under m_mutex, set from the test and read through userInfo()
// and replyDelayMs(). Signing in or out first changes that user, then announces it with a signal
// built from the stored state.
FakeAccountDaemon::FakeAccountDaemon() = default;

FakeAccountDaemon::~FakeAccountDaemon()
{
    // Stops the thread while m_mutex and m_user still exist; m_thread is declared before them and
    // would be destroyed after them.
    stop();
}

bool FakeAccountDaemon::start()
{
    return m_thread.start(new FakeAccountService(*this));
}

void FakeAccountDaemon::stop()
{
    m_thread.stop();
}

void FakeAccountDaemon::setUser(const QString& userName, bool loggedIn)
{
    QMutexLocker lock(&m_mutex);
    m_user = {userName, loggedIn};
}

bool FakeAccountDaemon::signIn(const QString& userName, const QVariantMap& extra)
{
    // Stored before the signal, so a client that asks again on "PropertiesChanged" gets the new
    // user.
    setUser(userName, true);
    return sendUserInfoChanged(extra);
}

bool FakeAccountDaemon::signOut(const QVariantMap& extra)
{
    setUser(QString(), false);
    return sendUserInfoChanged(extra);
}

bool FakeAccountDaemon::sendUserInfoChanged(const QVariantMap& extra)
{
    QVariantMap changed = extra;
    {
        QMutexLocker lock(&m_mutex);
        // Overrides any "UserInfo" in extra; signIn("ann") sends {"Username": "ann", "IsLoggedIn":
        // true}.
        changed.insert(QStringLiteral("UserInfo"), QVariantMap{{QStringLiteral("Username"), m_user.userName},
                                                               {QStringLiteral("IsLoggedIn"), m_user.loggedIn}});
    }
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/com/vorlen/vorlenid"),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // The arguments are the interface, the changed properties and the invalidated ones, here none.
    signal << QStringLiteral("com.vorlen.vorlenid") << changed << QStringList();
    return m_thread.send(signal);
}

void FakeAccountDaemon::setReplyDelayMs(int delayMs)
{
    QMutexLocker lock(&m_mutex);
    m_replyDelayMs = delayMs;
}

FakeAccountDaemon::UserInfo FakeAccountDaemon::userInfo() const
{
    // Atomic and outside m_mutex, because userInfoAnswers() reads it without locking.
    ++m_userInfoAnswers;
    QMutexLocker lock(&m_mutex);
    return m_user;
}

int FakeAccountDaemon::replyDelayMs() const
{
    QMutexLocker lock(&m_mutex);
    return m_replyDelayMs;
}
