// ShareAnswers: one lock over the offers, their answers and folders; a condition variable wakes the waits.
#include "shareanswers.h"

// Opens the id for one answer(). An earlier answer of the same id must be dropped by forget()
// first, or answer() refuses the new one.
void ShareAnswers::show(quint64 taskId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_waiting.insert(taskId);
}

bool ShareAnswers::answer(quint64 taskId, bool accept, const QString& saveFolder)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Removing the id is what limits an offer to one answer. A cancelled offer may still be in
        // m_waiting, so m_answered is asked as well.
        if (!m_waiting.remove(taskId) || m_answered.contains(taskId)) {
            return false;
        }
        // A declined share is marked as answered but gets no folder, so its wait returns "".
        if (accept) {
            m_saveFolders.insert(taskId, saveFolder);
        }
        m_answered.insert(taskId);
    }
    m_changed.notify_all();
    return true;
}

void ShareAnswers::cancel(quint64 taskId)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answered.insert(taskId);
    }
    m_changed.notify_all();
}

QString ShareAnswers::wait(quint64 taskId, std::chrono::milliseconds timeout, const std::function<bool()>& stopped,
                           const AskerWatch& asker)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The wait also ends for stopped(), so m_answered is asked once more to tell an answer from a
    // stop.
    const bool answered = asker.waitFor(lock, m_changed, timeout, [&] {
        return m_answered.contains(taskId) || stopped();
    }) && m_answered.contains(taskId);
    return answered ? m_saveFolders.value(taskId) : QString();
}

void ShareAnswers::wakeAll()
{
    {
        // Taken so that no wait is between its test of stopped() and its sleep.
        std::lock_guard<std::mutex> lock(m_mutex);
    }
    m_changed.notify_all();
}

bool ShareAnswers::answered(quint64 taskId, QString& saveFolder) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Written in any case: the caller's old value is replaced by "" when there is no folder.
    saveFolder = m_saveFolders.value(taskId);
    return m_answered.contains(taskId);
}

void ShareAnswers::forget(quint64 taskId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_waiting.remove(taskId);
    m_answered.remove(taskId);
    m_saveFolders.remove(taskId);
}
