// FakeStartManager: the thread, the chosen answer and the recorded launches.
#include "fakestartmanager.h"

#include "fakestartmanagerservice.h"

// Keeps the chosen answer and the launches seen, shared under m_mutex between the test and the
// service that start puts on m_thread. Both outlast a stop, so launches can still be read
// afterwards.
FakeStartManager::FakeStartManager() = default;

FakeStartManager::~FakeStartManager()
{
    // Ends the service before the mutex and the list it uses are destroyed.
    stop();
}

bool FakeStartManager::start()
{
    return m_thread.start(new FakeStartManagerService(*this));
}

void FakeStartManager::stop()
{
    m_thread.stop();
}

void FakeStartManager::setAnswer(Answer answer, int lateMs)
{
    QMutexLocker lock(&m_mutex);
    m_answer = answer;
    m_lateMs = lateMs;
}

QList<FakeStartManager::Launch> FakeStartManager::launches() const
{
    QMutexLocker lock(&m_mutex);
    return m_launches;
}

FakeStartManager::Answer FakeStartManager::record(const Launch& launch, int& lateMs)
{
    QMutexLocker lock(&m_mutex);
    m_launches.append(launch);
    lateMs = m_lateMs;
    return m_answer;
}
