// FakeScreenshot: the desktop's screenshot service on its own thread and bus connection.
#pragma once

#include "busfakeobject.h"

#include <QMutex>
#include <QStringList>

// Owns "com.vorlen.Screenshot" and serves "/com/vorlen/Screenshot", interface "com.vorlen.Screenshot": records the
// folder of each StartScreenshotFor3rd(s), replies after the set delay, then saves a PNG in that folder and emits
// Done with its path.
class FakeScreenshot
{
public:
    FakeScreenshot() = default;
    ~FakeScreenshot();

    // Connects and takes the name; false when that failed.
    bool start();
    // Releases the name and ends the thread; pictures still waiting are dropped.
    void stop();

    void setReplyDelay(int ms);
    // The folders asked for so far, oldest first.
    QStringList folders() const;
    // The pictures saved so far, oldest first.
    QStringList pictures() const;
    // Emits Done(path) from the service, whatever was asked; false when it was not sent.
    bool emitDone(const QString& path);

    // Called by the service on its thread: records a request and returns the reply delay.
    int recordRequest(const QString& folder);
    void recordPicture(const QString& path);

private:
    BusFakeThread m_thread;

    mutable QMutex m_mutex; // covers m_replyDelayMs, m_folders and m_pictures
    int m_replyDelayMs = 0;
    QStringList m_folders;
    QStringList m_pictures;
};
