// UploadWriters: the set of held tasks under its mutex.
#include "uploadwriters.h"

UploadWriters::Claim::Claim(UploadWriters& writers, quint64 taskId) : m_writers(writers), m_taskId(taskId)
{
    if (taskId == 0) {
        return;
    }
    QMutexLocker lock(&writers.m_mutex);
    // When the id is already present, m_held stays false, so the refused claim's destructor leaves
    // the holder's entry in place and the task remains held.
    if (!writers.m_running.contains(taskId)) {
        writers.m_running.insert(taskId);
        m_held = true;
    }
}

UploadWriters::Claim::~Claim()
{
    if (m_held) {
        QMutexLocker lock(&m_writers.m_mutex);
        m_writers.m_running.remove(m_taskId);
    }
}
