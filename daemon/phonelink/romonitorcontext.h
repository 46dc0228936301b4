// RoMonitorContext: state of one watched copy of a phone file and the tasks it hands out.
#pragma once

#include <QMutex>
#include <QString>
#include <QVariant>

class RoFileMonitor;

class RoMonitorContext
{
public:
    RoMonitorContext(RoFileMonitor* monitor, quint64 handle, int wd, int fd, const QString& localPath,
                     const QString& remotePath, const QString& etag);

    bool monitorOpen();
    bool monitorCloseNoWrite();
    bool monitorCloseWrite();
    // The copy's content may have changed: hash it and upload when it differs from what was sent.
    bool monitorSaved();
    bool doUpload();
    // false when the delete was handed out and the watch is to end.
    bool monitorDelete();
    bool monitorRename(const QString& newLocalPath);
    // The copy's name stayed absent: follow the copy's descriptor to a rename, or delete; false ends the watch.
    bool monitorMoveSelf();
    // A task of this copy ended; false when the watch is to end.
    bool monitorUpdate(const QString& etag);
    // Number of descriptors that programs other than this one hold on path.
    static int openByOthers(const QString& path);

    // The copy's name left its folder; the decision waits until dueMs.
    void markAbsent(qint64 dueMs);
    // The copy's name is back in its folder.
    void clearAbsent();
    // Runs the delayed upload or the absence decision when their time came; false ends the watch.
    bool runDue(qint64 nowMs);
    // Earliest pending time, or 0.
    qint64 nextDueMs();
    // Path to check for other holders, empty when nobody but the watch opened it.
    QString occupancyPath();

    // Set under the monitor's lock only.
    const quint64 handle;
    int wd;
    int fd;
    int folderWd = -1;
    QString localPath; // read under the monitor's lock without the context lock only by the monitor thread

private:
    void handOut(int type, const QVariant& arg1, const QVariant& arg2, const QVariant& arg3);
    void sendUpload();
    bool deleteLocked();
    bool renameLocked(const QString& newLocalPath);
    bool uploadLocked();

    RoFileMonitor* const m_monitor;
    // Guards every field below.
    QMutex m_lock;
    int m_openCount = 0;
    QString m_remotePath;
    QString m_etag;
    QString m_uploadedHash;
    QString m_closeEtag;
    int m_runningType = 0;
    bool m_taskRunning = false;
    bool m_deletePending = false;
    bool m_renamePending = false;
    bool m_uploadPending = false;
    qint64 m_uploadDueMs = 0;
    qint64 m_absentDueMs = 0;
};
