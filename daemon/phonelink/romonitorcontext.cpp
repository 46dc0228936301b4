// RoMonitorContext: per-copy state machine of the opened-file watcher.
#include "romonitorcontext.h"

#include "rofilemonitor.h"
#include "utils/crypto.h"
#include "utils/daemonsettings.h"
#include "utils/logtext.h"
#include "utils/randomids.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <unistd.h>

namespace {

// Decides what one watched copy's events mean for the phone's file and hands out one upload,
// rename or delete at a time. Changes that come while a task runs are kept as pending flags;
// monitorUpdate() ends the task and starts the next. Uploads are chosen by comparing content
// hashes and wait for a due time that runDue() checks. A lost name waits likewise and is then
// settled by where the open descriptor points. Methods ending in Locked expect m_lock to be held,
// and a false result tells the monitor to end the watch.
bool isBackupOrTemporaryName(const QString& name)
{
    return name.endsWith(QLatin1Char('~')) || name.endsWith(QLatin1String(".bak")) ||
           name.endsWith(QLatin1String(".swp")) || name.startsWith(QLatin1String(".#"));
}

QString pathOfDescriptor(int fd)
{
    return QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd));
}

// This process's command name as the kernel keeps it (at most 15 characters).
QString ownCommandName()
{
    QFile comm(QStringLiteral("/proc/self/comm"));
    if (!comm.open(QIODevice::ReadOnly)) {
        return QString();
    }
    return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

QString siblingRemotePath(const QString& remotePath, const QString& name)
{
    // "/a/b.txt" with the name c.txt becomes "/a/c.txt"; for "/b.txt" the folder is already "/",
    // so no second slash is added.
    QString folder = QFileInfo(remotePath).path();
    if (!folder.endsWith(QLatin1Char('/'))) {
        folder += QLatin1Char('/');
    }
    return folder + name;
}

} // namespace

// The phone's tag fills all three hash fields at first, so that a save uploads only when its hash
// differs from that tag.
RoMonitorContext::RoMonitorContext(RoFileMonitor* monitor, quint64 handle, int wd, int fd, const QString& localPath,
                                   const QString& remotePath, const QString& etag)
    : handle(handle), wd(wd), fd(fd), localPath(localPath), m_monitor(monitor), m_remotePath(remotePath), m_etag(etag),
      m_uploadedHash(etag), m_closeEtag(etag)
{
}

bool RoMonitorContext::monitorOpen()
{
    QMutexLocker locker(&m_lock);
    ++m_openCount;
    return true;
}

bool RoMonitorContext::monitorCloseNoWrite()
{
    QMutexLocker locker(&m_lock);
    m_openCount = qMax(0, m_openCount - 1);
    return true;
}

bool RoMonitorContext::monitorCloseWrite()
{
    {
        // Scoped so that the lock is free again for monitorSaved(), which takes it itself; a
        // QMutex is not recursive by default.
        QMutexLocker locker(&m_lock);
        m_openCount = qMax(0, m_openCount - 1);
    }
    return monitorSaved();
}

bool RoMonitorContext::monitorSaved()
{
    QMutexLocker locker(&m_lock);
    const QString hash = fileSha1Hex(localPath);
    if (!hash.isEmpty()) {
        m_closeEtag = hash;
    }
    if (m_closeEtag == m_uploadedHash) {
        return true;
    }
    qInfo() << "RoMonitorContext::monitorCloseWrite" << m_closeEtag << m_uploadedHash;
    return uploadLocked();
}

bool RoMonitorContext::doUpload()
{
    QMutexLocker locker(&m_lock);
    return uploadLocked();
}

bool RoMonitorContext::uploadLocked()
{
    qInfo() << "doUpload:" << m_etag << m_uploadedHash << "closeEtag" << m_closeEtag;
    if (m_uploadedHash == m_closeEtag) {
        return true;
    }
    if (m_taskRunning) {
        // m_closeEtag already holds the newest hash, so saves B and C made during the upload of A
        // lead to one more upload, for C.
        m_uploadPending = true;
        return true;
    }
    m_taskRunning = true;
    m_runningType = ETT_UploadCache;
    m_uploadPending = false;
    // Recorded when the task is set up, not when it succeeds, so that repeated close events do not
    // queue it again; monitorUpdate() clears it if the upload fails.
    m_uploadedHash = m_closeEtag;
    // The task leaves after a short delay from the monitor thread; nobody waits here.
    m_uploadDueMs = QDateTime::currentMSecsSinceEpoch() + DaemonSettings::instance().monitorUploadDelayMs();
    m_monitor->wake();
    return true;
}

void RoMonitorContext::sendUpload()
{
    m_uploadDueMs = 0;
    handOut(ETT_UploadCache, localPath, m_remotePath, m_etag);
}

bool RoMonitorContext::monitorDelete()
{
    QMutexLocker locker(&m_lock);
    return deleteLocked();
}

bool RoMonitorContext::deleteLocked()
{
    if (m_taskRunning) {
        m_deletePending = true;
        return true;
    }
    m_taskRunning = true;
    m_runningType = ETT_DeleteCache;
    m_deletePending = false;
    handOut(ETT_DeleteCache, m_remotePath, QString(), QString());
    return false;
}

bool RoMonitorContext::monitorRename(const QString& newLocalPath)
{
    QMutexLocker locker(&m_lock);
    return renameLocked(newLocalPath);
}

bool RoMonitorContext::renameLocked(const QString& newLocalPath)
{
    // Changed even while a task runs: folder events then match the new name, and renames to b and
    // then c end in one task for c.
    localPath = newLocalPath;
    if (m_taskRunning) {
        m_renamePending = true;
        return true;
    }
    m_taskRunning = true;
    m_runningType = ETT_RenameCache;
    m_renamePending = false;
    const QString name = QFileInfo(newLocalPath).fileName();
    handOut(ETT_RenameCache, m_remotePath, name, QString());
    // Follows the hand-out, because the task has to name the phone's file by its old path.
    m_remotePath = siblingRemotePath(m_remotePath, name);
    return true;
}

bool RoMonitorContext::monitorMoveSelf()
{
    QMutexLocker locker(&m_lock);
    m_absentDueMs = 0;
    const QString current = pathOfDescriptor(fd);
    const QFileInfo now(current);
    const bool gone = current.isEmpty() || current.endsWith(QLatin1String(" (deleted)"));
    if (gone || now.absolutePath() != QFileInfo(localPath).absolutePath()) {
        qInfo() << "-------------IN_MOVE_SELF delete:" << m_remotePath;
        return deleteLocked();
    }
    // An editor may have renamed the old content to something like a.txt~; localPath stays a.txt,
    // so that a new file under that name can be taken up again.
    if (current == localPath || isBackupOrTemporaryName(now.fileName())) {
        return true;
    }
    qInfo() << "-------------IN_MOVE_SELF - ETT_RenameCache";
    return renameLocked(current);
}

bool RoMonitorContext::monitorUpdate(const QString& etag)
{
    QMutexLocker locker(&m_lock);
    qInfo() << "RoMonitorContext::monitorUpdate"
            << "hasTaskRuning" << m_taskRunning << "etag" << etag;
    m_taskRunning = false;
    if (!etag.isEmpty()) {
        m_etag = etag;
    } else if (m_runningType == ETT_UploadCache) {
        // The phone did not take the content: the next save sends it again over the old tag.
        m_uploadedHash.clear();
    }
    m_runningType = 0;
    // Delete comes first as it makes the others pointless. Rename goes before upload, whose flag
    // stays set until the next result, so the content is sent to the new remote path.
    if (m_deletePending) {
        return deleteLocked();
    }
    if (m_renamePending) {
        return renameLocked(localPath);
    }
    if (m_uploadPending) {
        qInfo() << "RoMonitorContext::monitorUpdate" << m_uploadPending;
        return uploadLocked();
    }
    return true;
}

void RoMonitorContext::markAbsent(qint64 dueMs)
{
    QMutexLocker locker(&m_lock);
    // One move can raise both a folder and a file event; the first deadline stands and later ones
    // do not push it back.
    if (m_absentDueMs == 0) {
        m_absentDueMs = dueMs;
    }
}

void RoMonitorContext::clearAbsent()
{
    QMutexLocker locker(&m_lock);
    m_absentDueMs = 0;
}

bool RoMonitorContext::runDue(qint64 nowMs)
{
    bool dueAbsent = false;
    {
        QMutexLocker locker(&m_lock);
        if (m_uploadDueMs != 0 && m_uploadDueMs <= nowMs) {
            sendUpload();
        }
        dueAbsent = m_absentDueMs != 0 && m_absentDueMs <= nowMs;
    }
    return !dueAbsent || monitorMoveSelf();
}

qint64 RoMonitorContext::nextDueMs()
{
    QMutexLocker locker(&m_lock);
    if (m_uploadDueMs == 0 || m_absentDueMs == 0) {
        // Zero means nothing is pending, so with 0 and 5000 the larger is taken, and with 4000 and
        // 5000 the smaller.
        return qMax(m_uploadDueMs, m_absentDueMs);
    }
    return qMin(m_uploadDueMs, m_absentDueMs);
}

QString RoMonitorContext::occupancyPath()
{
    QMutexLocker locker(&m_lock);
    qInfo() << "-----------------------openCount:" << m_openCount;
    return m_openCount != 0 ? localPath : QString();
}

int RoMonitorContext::openByOthers(const QString& path)
{
    QProcess lsof;
    const QStringList arguments{QStringLiteral("+c"), QStringLiteral("0"), path};
    qInfo() << "lsof" << arguments;
    lsof.start(DaemonSettings::instance().lsofProgram(), arguments);
    if (!lsof.waitForStarted()) {
        qCWarning(daemonLog) << "popen error:" << lsof.errorString();
        return 0;
    }
    if (!lsof.waitForFinished(DaemonSettings::instance().occupancyCheckTimeoutMs())) {
        lsof.kill();
        lsof.waitForFinished();
        qInfo() << "lsof timed out" << path;
        return 0;
    }
    const QString own = ownCommandName();
    QStringList holders;
    const QList<QByteArray> lines = lsof.readAllStandardOutput().split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        const QString command =
            QString::fromLocal8Bit(lines.at(i)).section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
        if (command.isEmpty()) {
            continue;
        }
        qInfo() << "occupied by" << command;
        // The kernel cuts this process's name to 15 characters, so a longer command is cut alike
        // before comparing; the monitor's own descriptor would otherwise count as a holder.
        if (command.left(15) != own) {
            holders.append(command);
        }
    }
    if (holders.isEmpty()) {
        qInfo() << path << " no occupancy";
        return 0;
    }
    qInfo() << path << " occupied by " << holders;
    return holders.size();
}

void RoMonitorContext::handOut(int type, const QVariant& arg1, const QVariant& arg2, const QVariant& arg3)
{
    FileTask task;
    task.taskId = uniqueTimestampMs();
    task.type = type;
    task.arg1 = arg1;
    task.arg2 = arg2;
    task.arg3 = arg3;
    task.context = handle;
    // Sent with m_lock held: a directly connected slot that calls updateWatch() from here would
    // block on locks its own thread holds.
    emit m_monitor->sigCacheTask(task);
}
