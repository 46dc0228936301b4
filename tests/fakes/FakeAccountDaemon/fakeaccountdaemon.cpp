// FakeAccountDaemon: the thread and the state the service answers with.
#include "fakeaccountdaemon.h"

#include "fakeaccountservice.h"

FakeAccountDaemon::FakeAccountDaemon() = default;

FakeAccountDaemon::~FakeAccountDaemon()
{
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

void FakeAccountDaemon::setReplyDelayMs(int delayMs)
{
    QMutexLocker lock(&m_mutex);
    m_replyDelayMs = delayMs;
}

FakeAccountDaemon::UserInfo FakeAccountDaemon::userInfo() const
{
    ++m_userInfoAnswers;
    QMutexLocker lock(&m_mutex);
    return m_user;
}

int FakeAccountDaemon::replyDelayMs() const
{
    QMutexLocker lock(&m_mutex);
    return m_replyDelayMs;
}
