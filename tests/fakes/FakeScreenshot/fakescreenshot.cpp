// FakeScreenshot: the thread, the reply delay and the recorded requests and pictures.
#include "fakescreenshot.h"

#include "fakescreenshotservice.h"

#include <QDBusMessage>

// Holds what the test and the service's thread share under m_mutex: the reply delay goes in, the
// requested folders and saved pictures come out. The destructor has to stop the thread itself,
// because m_thread is declared first and so destroyed last, after the mutex and lists that the
// service uses.
FakeScreenshot::~FakeScreenshot()
{
    stop();
}

bool FakeScreenshot::start()
{
    return m_thread.start(new FakeScreenshotService(*this));
}

void FakeScreenshot::stop()
{
    m_thread.stop();
}

void FakeScreenshot::setReplyDelay(int ms)
{
    QMutexLocker lock(&m_mutex);
    m_replyDelayMs = ms;
}

QStringList FakeScreenshot::folders() const
{
    QMutexLocker lock(&m_mutex);
    return m_folders;
}

QStringList FakeScreenshot::pictures() const
{
    QMutexLocker lock(&m_mutex);
    return m_pictures;
}

bool FakeScreenshot::emitDone(const QString& path)
{
    return m_thread.send(FakeScreenshotService::done(path));
}

int FakeScreenshot::recordRequest(const QString& folder)
{
    QMutexLocker lock(&m_mutex);
    m_folders.append(folder);
    // Read under the same lock that adds the request, so a later setReplyDelay leaves this
    // request's delay alone.
    return m_replyDelayMs;
}

void FakeScreenshot::recordPicture(const QString& path)
{
    QMutexLocker lock(&m_mutex);
    m_pictures.append(path);
}
