// RoFileMonitor: inotify loop over the opened copies of phone files and their folders.
#include "rofilemonitor.h"

#include "romonitorcontext.h"
#include "utils/daemonsettings.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Runs a thread that turns inotify events into tasks for the phone. run() polls the inotify
// descriptor and an eventfd, matches events to contexts by watch descriptor or, for a folder, by
// file name too, and then runs the delayed actions that are due. The contexts decide what to send,
// and results come back through updateWatch(). m_lock guards the context map between this thread
// and the callers. start() must succeed before addWatch() accepts a copy, and stop() joins the
// thread before it closes the descriptors.
constexpr quint32 kFileMask = IN_MODIFY | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_OPEN | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr quint32 kFolderMask = IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR;
constexpr int kPollMs = 200;

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString errorText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

RoFileMonitor::RoFileMonitor(QObject* parent) : QThread(parent) {}

RoFileMonitor::~RoFileMonitor()
{
    stop();
    wait();
}

int RoFileMonitor::start(QThread::Priority priority)
{
    QMutexLocker locker(&m_lock);
    if (m_started) {
        return 0;
    }
    m_inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotifyFd < 0) {
        qWarning() << "inotify_init1" << errorText();
        return -1;
    }
    // A failure is tolerated: poll skips a negative descriptor, wake() then writes nothing, and
    // the loop still looks again within kPollMs.
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_started = true;
    QThread::start(priority);
    return 0;
}

int RoFileMonitor::stop()
{
    if (!m_started.exchange(false)) {
        return 0;
    }
    wake();
    // Joined before m_lock is taken: the loop takes that lock on its way round, so waiting with it
    // held could block both threads forever.
    wait();
    QMutexLocker locker(&m_lock);
    removeAllLocked();
    ::close(m_inotifyFd);
    m_inotifyFd = -1;
    if (m_wakeFd >= 0) {
        ::close(m_wakeFd);
        m_wakeFd = -1;
    }
    return 0;
}

int RoFileMonitor::addWatch(const QString& localPath, const QString& remotePath, const QString& etag)
{
    qInfo() << "addWatch" << localPath;
    QMutexLocker locker(&m_lock);
    if (!m_started) {
        return -1;
    }
    const QByteArray path = QFile::encodeName(localPath);
    const int wd = inotify_add_watch(m_inotifyFd, path.constData(), kFileMask);
    if (wd < 0) {
        qWarning() << "Cannot watch " << localPath << errorText();
        return -1;
    }
    // inotify gives the same descriptor for a file it already watches, so a match means the copy
    // has a context; it keeps its first remote path and tag.
    for (const auto& entry : m_contexts) {
        if (entry.second->wd == wd) {
            return 0;
        }
    }
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        qWarning() << "Cannot fopen " << localPath << errorText();
        inotify_rm_watch(m_inotifyFd, wd);
        return -1;
    }
    auto context = std::make_unique<RoMonitorContext>(this, m_nextHandle++, wd, fd, localPath, remotePath, etag);
    context->folderWd = watchFolderLocked(QFileInfo(localPath).absolutePath());
    m_contexts.emplace(context->handle, std::move(context));
    qInfo() << "++++++++++++++++++" << m_contexts.size();
    return 0;
}

int RoFileMonitor::updateWatch(quint64 handle, const QString& etag)
{
    QMutexLocker locker(&m_lock);
    // Handles only count up, so a result for a copy removed while its task ran finds nothing
    // instead of another copy's context.
    const auto it = m_contexts.find(handle);
    if (it == m_contexts.end()) {
        return 0;
    }
    if (!it->second->monitorUpdate(etag)) {
        qInfo() << "RoFileMonitor::updateWatch false == mcontext->monitorUpdate(etag)";
        removeContextLocked(it);
    }
    return 0;
}

void RoFileMonitor::removeWatch(const QString& localPath)
{
    qInfo() << "remove watch : " << localPath;
    QMutexLocker locker(&m_lock);
    for (auto it = m_contexts.begin(); it != m_contexts.end(); ++it) {
        if (it->second->localPath == localPath) {
            removeContextLocked(it);
            return;
        }
    }
}

bool RoFileMonitor::hasOccupiedFile()
{
    // Paths are gathered under the lock and checked without it, since a slow lsof would otherwise
    // hold up event handling and other callers that need m_lock.
    QStringList paths;
    {
        QMutexLocker locker(&m_lock);
        for (const auto& entry : m_contexts) {
            const QString path = entry.second->occupancyPath();
            if (!path.isEmpty()) {
                paths.append(path);
            }
        }
    }
    for (const QString& path : paths) {
        if (RoMonitorContext::openByOthers(path) > 0) {
            return true;
        }
    }
    return false;
}

bool RoFileMonitor::watchesCopies()
{
    QMutexLocker locker(&m_lock);
    return !m_contexts.empty();
}

void RoFileMonitor::run()
{
    std::printf("Listening for events.\n");
    std::fflush(stdout);
    while (m_started) {
        pollfd fds[2] = {{m_inotifyFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, nextWaitMs());
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::perror("poll");
            break;
        }
        // The read sets the eventfd back to zero however many wake-ups were added, three giving
        // one read of 3; left unread, it would make poll return at once on each pass.
        if (fds[1].revents & POLLIN) {
            quint64 count = 0;
            [[maybe_unused]] const ssize_t drained = ::read(m_wakeFd, &count, sizeof count);
        }
        if (fds[0].revents & POLLIN) {
            handleEvents();
        }
        // Runs after the events, so a name that has just come back cancels its absence before the
        // deadline is judged.
        runDueActions();
    }
    std::printf("Listening for events stopped.\n");
    std::fflush(stdout);
}

void RoFileMonitor::handleEvents()
{
    alignas(struct inotify_event) char buffer[4096];
    const ssize_t length = ::read(m_inotifyFd, buffer, sizeof buffer);
    if (length <= 0) {
        if (length < 0 && errno != EAGAIN && errno != EINTR) {
            std::perror("read");
            m_started = false;
        }
        return;
    }
    QMutexLocker locker(&m_lock);
    for (ssize_t offset = 0; offset < length;) {
        const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + offset);
        const QString name = event->len > 0 ? QFile::decodeName(event->name) : QString();
        handleEvent(event->wd, event->mask, name);
        offset += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
    }
}

void RoFileMonitor::handleEvent(int wd, quint32 mask, const QString& name)
{
    // All contexts are tried, because copies in one folder share that folder's descriptor and only
    // the name tells them apart.
    for (auto it = m_contexts.begin(); it != m_contexts.end();) {
        RoMonitorContext& context = *it->second;
        bool keep = true;
        if (context.wd == wd) {
            if (mask & IN_OPEN) {
                qInfo() << "=============IN_OPEN";
                context.monitorOpen();
            }
            if (mask & IN_CLOSE_NOWRITE) {
                qInfo() << "=============IN_CLOSE_NOWRITE";
                context.monitorCloseNoWrite();
            }
            if (mask & IN_CLOSE_WRITE) {
                qInfo() << "-------------IN_CLOSE_WRITE&IN_MODIFY";
                context.monitorCloseWrite();
            }
            if (mask & IN_DELETE_SELF) {
                qInfo() << "-------------IN_DELETE_SELF";
                keep = context.monitorDelete();
            }
            if (keep && (mask & IN_MOVE_SELF)) {
                qInfo() << "-------------IN_MOVE_SELF";
                // The event does not tell where the file went. The decision waits out the grace
                // time, as a program may save by moving the old file aside and putting a new one
                // under the name.
                context.markAbsent(nowMs() + DaemonSettings::instance().monitorGraceMs());
            }
        } else if (context.folderWd == wd && QFileInfo(context.localPath).fileName() == name) {
            handleFolderEvent(context, mask, name);
        }
        it = keep ? std::next(it) : removeContextLocked(it);
    }
}

void RoFileMonitor::handleFolderEvent(RoMonitorContext& context, quint32 mask, const QString& name)
{
    // The context's open descriptor keeps an unlinked file alive and so holds back its
    // IN_DELETE_SELF; the folder's event reports the loss of the name without that delay.
    if (mask & (IN_MOVED_FROM | IN_DELETE)) {
        qInfo() << "copy's name left its folder" << name;
        context.markAbsent(nowMs() + DaemonSettings::instance().monitorGraceMs());
    }
    // A file moved in is complete and is compared at once; a created one may still be empty, and
    // its IN_CLOSE_WRITE brings it to monitorSaved() later.
    if ((mask & (IN_CREATE | IN_MOVED_TO)) && rebindLocked(context) && (mask & IN_MOVED_TO)) {
        context.monitorSaved();
    }
    // The copy's own watch reports the same close; whichever comes second finds the hash recorded
    // and adds no second upload.
    if (mask & IN_CLOSE_WRITE) {
        context.monitorSaved();
    }
}

bool RoFileMonitor::rebindLocked(RoMonitorContext& context)
{
    const QByteArray path = QFile::encodeName(context.localPath);
    const int wd = inotify_add_watch(m_inotifyFd, path.constData(), kFileMask);
    if (wd < 0) {
        return false;
    }
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // An equal descriptor means the name still leads to the file already watched, so removing
        // it would take away the context's own watch.
        if (wd != context.wd) {
            inotify_rm_watch(m_inotifyFd, wd);
        }
        return false;
    }
    // The old watch and descriptor are given up only now that both replacements exist; a failure
    // above leaves the context as it was.
    if (wd != context.wd) {
        inotify_rm_watch(m_inotifyFd, context.wd);
    }
    ::close(context.fd);
    context.wd = wd;
    context.fd = fd;
    context.clearAbsent();
    qInfo() << "copy saved under its name again" << context.localPath;
    return true;
}

void RoFileMonitor::runDueActions()
{
    QMutexLocker locker(&m_lock);
    const qint64 now = nowMs();
    for (auto it = m_contexts.begin(); it != m_contexts.end();) {
        it = it->second->runDue(now) ? std::next(it) : removeContextLocked(it);
    }
}

int RoFileMonitor::nextWaitMs()
{
    QMutexLocker locker(&m_lock);
    qint64 wait = kPollMs;
    const qint64 now = nowMs();
    for (const auto& entry : m_contexts) {
        const qint64 due = entry.second->nextDueMs();
        if (due != 0) {
            // Narrows the wait to the nearest deadline: copies due in 150 and 40 ms take it from
            // 200 to 150 to 40, and one overdue gives 0.
            wait = qBound<qint64>(0, due - now, wait);
        }
    }
    return static_cast<int>(wait);
}

void RoFileMonitor::wake()
{
    if (m_wakeFd >= 0) {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
    }
}

RoFileMonitor::ContextMap::iterator RoFileMonitor::removeContextLocked(ContextMap::iterator it)
{
    RoMonitorContext& context = *it->second;
    if (inotify_rm_watch(m_inotifyFd, context.wd) != 0) {
        qWarning() << "inotify_rm_watch error " << errorText();
        return std::next(it);
    }
    if (::close(context.fd) != 0) {
        qWarning() << "close error " << errorText();
        return std::next(it);
    }
    releaseFolderLocked(context.folderWd);
    return m_contexts.erase(it);
}

void RoFileMonitor::removeAllLocked()
{
    for (auto& entry : m_contexts) {
        ::close(entry.second->fd);
    }
    m_contexts.clear();
    m_folderUse.clear();
}

int RoFileMonitor::watchFolderLocked(const QString& folder)
{
    const int wd = inotify_add_watch(m_inotifyFd, QFile::encodeName(folder).constData(), kFolderMask);
    if (wd >= 0) {
        // Counts users, as a folder watched twice yields one descriptor: with two copies in it the
        // watch ends at the second release.
        ++m_folderUse[wd];
    }
    return wd;
}

void RoFileMonitor::releaseFolderLocked(int folderWd)
{
    const auto it = m_folderUse.find(folderWd);
    if (it != m_folderUse.end() && --it->second == 0) {
        inotify_rm_watch(m_inotifyFd, folderWd);
        m_folderUse.erase(it);
    }
}
