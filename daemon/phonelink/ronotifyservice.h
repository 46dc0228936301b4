// RoNotifyService: thread that reports changes below the receive folder (inotify in an epoll loop, a timer per
// pending move, a self-pipe to end the loop).
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QThread>

#include <atomic>

class RoNotifyService : public QThread
{
    Q_OBJECT
public:
    RoNotifyService(const QString& rootPath, QObject* parent);
    ~RoNotifyService() override;

    QString rootPath() const { return m_rootPath; }

signals:
    void fileAdded(const QString& file);
    void fileModified(const QString& file);
    void fileDeleted(const QString& file);
    void fileMoved(const QString& oldPath, const QString& newPath);
    void dirAdded(const QString& dir);
    void dirRemoved(const QString& dir);
    void dirMoved(const QString& oldPath, const QString& newPath);

public slots:
    // Ends run; callable from any thread, also before run has started.
    void requestQuit();

protected:
    void run() override;

private:
    struct PendingMove
    {
        int wd = -1;
        QString path;
        quint32 cookie = 0;
        bool isDir = false;
        int timerFd = -1;
    };

    bool setUp();
    void loop();
    void tearDown();
    void drainPipe();
    void handleInotifyEvents();
    // False when the rest of the buffer is to be dropped.
    bool handleEvent(int wd, quint32 mask, quint32 cookie, const QString& name);
    bool handleCreate(const QString& path);
    void handleMovedFrom(int wd, const QString& path, quint32 cookie, bool isDir);
    void handleMovedTo(const QString& path, quint32 cookie);
    void handleMoveTimer(int timerFd);
    void reportAdded(const QString& path);
    void reportMoved(const QString& oldPath, const QString& newPath);
    void dropPendingMove(int index);

    const QString m_rootPath;
    // The self-pipe lives from the first run to the destructor, so that requestQuit never writes to a reused
    // descriptor; the write end is read by requestQuit on any thread.
    int m_pipeRead = -1;
    std::atomic<int> m_pipeWrite{-1};
    std::atomic<bool> m_quitRequested{false};
    // Used by the notifier's thread alone, from set-up to tear-down.
    int m_epollFd = -1;
    int m_inotifyFd = -1;
    QMap<int, QString> m_watchPaths;
    QList<int> m_modifiedWatches;
    QList<PendingMove> m_pendingMoves;
};
