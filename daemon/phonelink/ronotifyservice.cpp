// RoNotifyService: set-up, epoll loop and inotify event handling of the receive-folder notifier.
#include "ronotifyservice.h"

#include "utils/daemonsettings.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace {

// Watches a root folder on its own thread and reports what is added, changed, moved or removed, as
// signals and as lines on stdout. loop() waits on the quit pipe, on inotify and on one timer for
// each unfinished move. m_watchPaths turns watch descriptors into paths and is rewritten when an
// entry moves. An IN_MOVED_FROM is held in m_pendingMoves until its other half arrives, making a
// move, or its timer runs out, making a removal if the old path is still empty. The pipe outlives
// a run; the other descriptors are closed when the run ends.
constexpr quint32 kRootMask =
    IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
constexpr quint32 kFolderMask = IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
// IN_MASK_ADD widens the mask of a file that is already watched, where a plain call would replace
// it.
constexpr quint32 kFileMask = IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE | IN_DONT_FOLLOW | IN_MASK_ADD;
constexpr int kMaxReadyDescriptors = 8;
// Must hold at least one event, a 16-byte header plus up to 256 bytes of name, or read fails.
constexpr size_t kEventBufferSize = 2176;

void print(const char* format, const QString& path)
{
    std::printf(format, QFile::encodeName(path).constData());
    std::fflush(stdout);
}

void print(const char* format, const QString& oldPath, const QString& newPath)
{
    std::printf(format, QFile::encodeName(oldPath).constData(), QFile::encodeName(newPath).constData());
    std::fflush(stdout);
}

bool isFolder(const QString& path)
{
    const QFileInfo info(path);
    // A link to a folder counts as a file, which fits IN_DONT_FOLLOW: the link itself is watched,
    // not its target.
    return info.isDir() && !info.isSymLink();
}

// Whether path is root itself or lies below it.
bool isAtOrBelow(const QString& path, const QString& root)
{
    // The slash keeps "/r/ab" from counting as below "/r/a".
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

bool addToEpoll(int epollFd, int fd, quint32 events)
{
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    return epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event) == 0;
}

void closeDescriptor(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

} // namespace

RoNotifyService::RoNotifyService(const QString& rootPath, QObject* parent) : QThread(parent), m_rootPath(rootPath) {}

RoNotifyService::~RoNotifyService()
{
    // The thread must end before its descriptors are closed, and the pipe goes last because it is
    // what ends the thread.
    requestQuit();
    wait();
    tearDown();
    closeDescriptor(m_pipeRead);
    int pipeWrite = m_pipeWrite.exchange(-1);
    closeDescriptor(pipeWrite);
}

void RoNotifyService::requestQuit()
{
    // Set before the pipe is looked at: if setUp() has not made it yet, run() still finds the flag
    // before entering loop().
    m_quitRequested = true;
    const int fd = m_pipeWrite;
    if (fd < 0) {
        return;
    }
    const char byte = '1';
    // A full pipe ends this loop too: its unread bytes already wake the thread.
    while (::write(fd, &byte, 1) < 0 && errno == EINTR) {
    }
}

void RoNotifyService::run()
{
    if (setUp() && !m_quitRequested) {
        loop();
    }
    tearDown();
    // The pipe is kept for the next run, which a leftover byte would end at once.
    drainPipe();
    m_quitRequested = false;
}

bool RoNotifyService::setUp()
{
    if (m_pipeRead < 0) {
        int fds[2];
        if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
            qWarning() << "pipe create failed";
            return false;
        }
        m_pipeRead = fds[0];
        m_pipeWrite = fds[1];
    }
    // From here on a failure just returns, as run() then calls tearDown(), which closes what has
    // been opened.
    m_inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotifyFd < 0) {
        qWarning() << "inotify_init1 failed";
        return false;
    }
    const int rootWd = inotify_add_watch(m_inotifyFd, QFile::encodeName(m_rootPath).constData(), kRootMask);
    if (rootWd < 0) {
        qWarning() << "inotify_add_watch failed";
        return false;
    }
    m_watchPaths.insert(rootWd, m_rootPath);
    m_epollFd = epoll_create1(EPOLL_CLOEXEC);
    if (m_epollFd < 0) {
        qWarning() << "epoll_create1 failed";
        return false;
    }
    if (!addToEpoll(m_epollFd, m_pipeRead, EPOLLIN) || !addToEpoll(m_epollFd, m_inotifyFd, EPOLLIN)) {
        qWarning() << "epoll_ctl failed";
        return false;
    }
    return true;
}

void RoNotifyService::loop()
{
    epoll_event ready[kMaxReadyDescriptors];
    for (;;) {
        const int count = epoll_wait(m_epollFd, ready, kMaxReadyDescriptors, -1);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            qWarning() << "epoll_wait failed";
            return;
        }
        for (int i = 0; i < count; ++i) {
            if (ready[i].events & (EPOLLERR | EPOLLHUP)) {
                qWarning() << "epoll error";
                break;
            }
            const int fd = ready[i].data.fd;
            if (fd == m_pipeRead) {
                return;
            }
            if (fd == m_inotifyFd) {
                handleInotifyEvents();
            } else {
                handleMoveTimer(fd);
            }
        }
    }
}

void RoNotifyService::drainPipe()
{
    char byte = 0;
    for (;;) {
        const ssize_t length = ::read(m_pipeRead, &byte, 1);
        if (length <= 0 && !(length < 0 && errno == EINTR)) {
            return;
        }
    }
}

void RoNotifyService::tearDown()
{
    // Goes before the epoll descriptor is closed, which dropPendingMove() still uses.
    while (!m_pendingMoves.isEmpty()) {
        dropPendingMove(0);
    }
    closeDescriptor(m_epollFd);
    closeDescriptor(m_inotifyFd);
    // The watch descriptors belong to the closed inotify instance and could mean other paths in
    // the next one.
    m_watchPaths.clear();
    m_modifiedWatches.clear();
}

void RoNotifyService::handleInotifyEvents()
{
    alignas(struct inotify_event) char buffer[kEventBufferSize];
    for (;;) {
        const ssize_t length = ::read(m_inotifyFd, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR) {
            continue;
        }
        if (length <= 0) {
            if (length < 0 && errno != EAGAIN) {
                qWarning() << "read error";
            }
            return;
        }
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + offset);
            offset += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            const QString name = event->len > 0 ? QFile::decodeName(event->name) : QString();
            if (!handleEvent(event->wd, event->mask, event->cookie, name)) {
                break;
            }
        }
    }
}

bool RoNotifyService::handleEvent(int wd, quint32 mask, quint32 cookie, const QString& name)
{
    const auto watched = m_watchPaths.constFind(wd);
    // Events may still be queued for a watch that has been given up, such as one below an entry
    // moved out.
    if (watched == m_watchPaths.constEnd()) {
        return true;
    }
    const QString watchedPath = *watched;
    const QString path = watchedPath + QLatin1Char('/') + name;
    if (mask & IN_CREATE) {
        return handleCreate(path);
    }
    if (mask & IN_DELETE) {
        if (mask & IN_ISDIR) {
            print("dir removed: %s\n", path);
            emit dirRemoved(path);
        } else {
            print("file deleted: %s\n", path);
            emit fileDeleted(path);
        }
    } else if (mask & IN_IGNORED) {
        m_watchPaths.remove(wd);
        m_modifiedWatches.removeAll(wd);
    } else if (mask & IN_MODIFY) {
        // Only noted here: several writes followed by one close give one fileModified, and a close
        // without a write gives none.
        if (!m_modifiedWatches.contains(wd)) {
            m_modifiedWatches.append(wd);
        }
    } else if (mask & IN_CLOSE_WRITE) {
        if (m_modifiedWatches.removeAll(wd) > 0) {
            // The event comes from the file's own watch and carries no name, so watchedPath is the
            // file and path would end in a slash.
            print("file modified: %s\n", watchedPath);
            emit fileModified(watchedPath);
        }
    } else if (mask & IN_MOVED_FROM) {
        handleMovedFrom(wd, path, cookie, mask & IN_ISDIR);
    } else if (mask & IN_MOVED_TO) {
        handleMovedTo(path, cookie);
    }
    return true;
}

bool RoNotifyService::handleCreate(const QString& path)
{
    // The entry may be gone again by the time its event is read.
    if (!QFileInfo::exists(path)) {
        return true;
    }
    const quint32 mask = isFolder(path) ? kFolderMask : kFileMask;
    const int wd = inotify_add_watch(m_inotifyFd, QFile::encodeName(path).constData(), mask);
    if (wd < 0) {
        qWarning() << "inotify_add_watch failed";
        return false;
    }
    m_watchPaths.insert(wd, path);
    reportAdded(path);
    return true;
}

void RoNotifyService::handleMovedFrom(int wd, const QString& path, quint32 cookie, bool isDir)
{
    // Whether the entry left the tree or was renamed in it is not known yet, so nothing is
    // reported here. The timer must not block, because handleMoveTimer() may read one that is not
    // due.
    PendingMove move{wd, path, cookie, isDir, timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)};
    if (move.timerFd < 0) {
        qWarning() << "timerfd_create failed";
        return;
    }
    // A time of zero would disarm the timer, and it would then never settle the move as a removal.
    const int waitMs = qMax(1, DaemonSettings::instance().notifyMoveTimeoutMs());
    itimerspec due{};
    due.it_value.tv_sec = waitMs / 1000;
    // 1500 ms become 1 s and 500000000 ns; the nanosecond part has to stay below one second.
    due.it_value.tv_nsec = static_cast<long>(waitMs % 1000) * 1000000L;
    if (timerfd_settime(move.timerFd, 0, &due, nullptr) != 0) {
        qWarning() << "timerfd_settime failed";
        closeDescriptor(move.timerFd);
        return;
    }
    if (!addToEpoll(m_epollFd, move.timerFd, EPOLLIN | EPOLLONESHOT)) {
        qWarning() << "epoll_ctl failed";
        closeDescriptor(move.timerFd);
        return;
    }
    m_pendingMoves.append(move);
}

void RoNotifyService::handleMovedTo(const QString& path, quint32 cookie)
{
    // A rename inside the tree carries the cookie of its IN_MOVED_FROM; an entry moved back to where it was
    // arrives with a new one.
    int index = -1;
    for (int i = 0; i < m_pendingMoves.size() && index < 0; ++i) {
        if (m_pendingMoves.at(i).cookie == cookie) {
            index = i;
        }
    }
    for (int i = 0; i < m_pendingMoves.size() && index < 0; ++i) {
        if (m_pendingMoves.at(i).path == path) {
            index = i;
        }
    }
    // No first half is waiting, so the entry came from elsewhere or its wait is over.
    if (index < 0) {
        if (QFileInfo::exists(path)) {
            reportAdded(path);
        }
        return;
    }
    const QString oldPath = m_pendingMoves.at(index).path;
    dropPendingMove(index);
    reportMoved(oldPath, path);
}

void RoNotifyService::handleMoveTimer(int timerFd)
{
    int index = -1;
    for (int i = 0; i < m_pendingMoves.size() && index < 0; ++i) {
        if (m_pendingMoves.at(i).timerFd == timerFd) {
            index = i;
        }
    }
    quint64 expirations = 0;
    // A descriptor closed earlier in the batch may have been reused by a timer that is not due yet.
    if (index < 0 || ::read(timerFd, &expirations, sizeof expirations) != sizeof expirations) {
        return;
    }
    const PendingMove move = m_pendingMoves.at(index);
    dropPendingMove(index);
    // Something is at the old path again, so no removal is reported.
    if (QFileInfo::exists(move.path)) {
        return;
    }
    if (move.isDir) {
        print("dir moved outside of the cached dir: %s\n", move.path);
        emit dirRemoved(move.path);
    } else {
        print("file moved outside of the cached dir: %s\n", move.path);
        emit fileDeleted(move.path);
    }
    // The watches follow the entry outside the tree; what happens there is not reported.
    for (auto it = m_watchPaths.begin(); it != m_watchPaths.end();) {
        if (isAtOrBelow(it.value(), move.path)) {
            // The kernel answers with IN_IGNORED, which handleEvent() then passes over as the
            // descriptor is no longer in the map.
            inotify_rm_watch(m_inotifyFd, it.key());
            m_modifiedWatches.removeAll(it.key());
            it = m_watchPaths.erase(it);
        } else {
            ++it;
        }
    }
}

void RoNotifyService::reportAdded(const QString& path)
{
    if (isFolder(path)) {
        print("dir added: %s\n", path);
        emit dirAdded(path);
    } else {
        print("file added: %s\n", path);
        emit fileAdded(path);
    }
}

void RoNotifyService::reportMoved(const QString& oldPath, const QString& newPath)
{
    // Watches on the entry and below it follow it: report their events under the new path.
    for (QString& watched : m_watchPaths) {
        if (isAtOrBelow(watched, oldPath)) {
            // With "/r/a" moved to "/r/b", a watch on "/r/a/x" keeps "/x" and becomes "/r/b/x";
            // the one on "/r/a" itself keeps nothing and becomes "/r/b".
            watched = newPath + watched.mid(oldPath.size());
        }
    }
    if (isFolder(newPath)) {
        print("dir moved: %s => %s\n", oldPath, newPath);
        emit dirMoved(oldPath, newPath);
    } else {
        print("file moved: %s => %s\n", oldPath, newPath);
        emit fileMoved(oldPath, newPath);
    }
}

void RoNotifyService::dropPendingMove(int index)
{
    // Later entries move down by one, so an index found before this call no longer holds after it.
    PendingMove move = m_pendingMoves.takeAt(index);
    epoll_ctl(m_epollFd, EPOLL_CTL_DEL, move.timerFd, nullptr);
    closeDescriptor(move.timerFd);
}
