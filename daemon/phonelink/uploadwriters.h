// UploadWriters: the upload tasks whose temporary file someone is writing or resetting right now.
#pragma once

#include <QMutex>
#include <QSet>
#include <QtGlobal>

// One writer per task: a second upload of a task, or a resume query that could reset its file, is refused while
// the first runs. Task id 0 names no task and is never held.
class UploadWriters
{
public:
    // Holds the task for its life when it was free.
    class Claim
    {
    public:
        Claim(UploadWriters& writers, quint64 taskId);
        ~Claim();
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;
        // Whether this claim holds the task (or the id names none).
        explicit operator bool() const { return m_held || m_taskId == 0; }

    private:
        UploadWriters& m_writers;
        const quint64 m_taskId;
        bool m_held = false;
    };

private:
    QMutex m_mutex; // covers m_running
    QSet<quint64> m_running;
};
