// RoFileMonitor: keeps the phone's files in step with their opened local copies (inotify on each copy and on its
// folder), handing out upload, rename and delete tasks.
#pragma once

#include "utils/daemonrecords.h"

#include <QMutex>
#include <QThread>

#include <atomic>
#include <map>
#include <memory>

class RoMonitorContext;

class RoFileMonitor : public QThread
{
    Q_OBJECT
public:
    explicit RoFileMonitor(QObject* parent = nullptr);
    ~RoFileMonitor() override;

    // 0, or -1 when inotify cannot be set up. Starting a started monitor does nothing.
    int start(QThread::Priority priority = QThread::InheritPriority);
    // Ends the thread and drops every watch; always 0.
    int stop();

    // Watches the local copy of a phone file; 0 when it is watched, -1 on failure.
    virtual int addWatch(const QString& localPath, const QString& remotePath, const QString& etag);
    // Hands the result of a task on a watched copy back to its watch; an unknown handle is ignored.
    virtual int updateWatch(quint64 handle, const QString& etag);
    // Stops watching the copy at localPath.
    virtual void removeWatch(const QString& localPath);
    // Whether another program holds a watched copy open; runs lsof, so it may take seconds.
    virtual bool hasOccupiedFile();
    // Whether any copy is watched; quick.
    virtual bool watchesCopies();

signals:
    void sigCacheTask(const FileTask& task);

protected:
    void run() override;

private:
    friend class RoMonitorContext;
    using ContextMap = std::map<quint64, std::unique_ptr<RoMonitorContext>>;

    void handleEvents();
    void handleEvent(int wd, quint32 mask, const QString& name);
    void handleFolderEvent(RoMonitorContext& context, quint32 mask, const QString& name);
    void runDueActions();
    int nextWaitMs();
    void wake();
    // The removals below expect m_lock to be held; the result is the entry after the removed one.
    ContextMap::iterator removeContextLocked(ContextMap::iterator it);
    void removeAllLocked();
    int watchFolderLocked(const QString& folder);
    void releaseFolderLocked(int folderWd);
    bool rebindLocked(RoMonitorContext& context);

    // Guards m_contexts, m_folderUse, m_inotifyFd and the lifetime of every context.
    QMutex m_lock;
    ContextMap m_contexts;
    std::map<int, int> m_folderUse; // folder watch descriptor -> number of contexts in that folder
    int m_inotifyFd = -1;
    int m_wakeFd = -1;
    quint64 m_nextHandle = 1;
    std::atomic<bool> m_started{false};
};
