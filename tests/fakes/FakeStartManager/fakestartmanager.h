// FakeStartManager: the desktop's start manager on its own thread and bus connection.
#pragma once

#include "busfakeobject.h"

#include <QList>
#include <QMutex>
#include <QStringList>

// Owns "com.vorlen.SessionManager" and serves "/com/vorlen/StartManager", interface "com.vorlen.StartManager":
// records each LaunchApp(s, u, as) and answers it with success, with an error, or late.
class FakeStartManager
{
public:
    enum class Answer
    {
        Success,
        Error,
        // Success, lateMs after the call.
        Late,
    };

    struct Launch
    {
        QString appName;
        quint32 time = 0;
        QStringList files;
    };

    FakeStartManager();
    ~FakeStartManager();

    // Connects and takes the name; false when that failed.
    bool start();
    // Releases the name and ends the thread; late answers still waiting are dropped.
    void stop();

    void setAnswer(Answer answer, int lateMs = 0);
    // The calls so far, oldest first.
    QList<Launch> launches() const;

    // Called by the service on its thread: records the call and returns how to answer it.
    Answer record(const Launch& launch, int& lateMs);

private:
    BusFakeThread m_thread;

    mutable QMutex m_mutex; // covers m_answer, m_lateMs and m_launches
    Answer m_answer = Answer::Success;
    int m_lateMs = 0;
    QList<Launch> m_launches;
};
