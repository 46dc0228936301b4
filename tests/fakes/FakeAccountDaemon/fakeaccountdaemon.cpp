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
    if (m_service) {
        return true;
    }
    m_thread.start();
    m_service = new FakeAccountService(*this);
    m_service->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_service, &QObject::deleteLater);
    bool opened = false;
    QMetaObject::invokeMethod(
        m_service, [this, &opened] { opened = m_service->open(); }, Qt::BlockingQueuedConnection);
    return opened;
}

void FakeAccountDaemon::stop()
{
    if (!m_service) {
        return;
    }
    QMetaObject::invokeMethod(
        m_service, [this] { m_service->close(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    m_service = nullptr;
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
