// FolderFileWatch: one inotify watch on a folder, its events read as they come.
#include "folderfilewatch.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace {

// A new file is reported when created and again when its writer closes it; a file renamed into the
// folder is reported by the move.
constexpr uint32_t kFileChanges = IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

} // namespace

FolderFileWatch::FolderFileWatch(QObject* parent) : QObject(parent) {}

FolderFileWatch::~FolderFileWatch()
{
    stop();
}

void FolderFileWatch::stop()
{
    // The notifier goes before its descriptor is closed, so it never listens on a closed or reused
    // number.
    delete m_notifier;
    m_notifier = nullptr;
    if (m_inotify >= 0) {
        ::close(m_inotify);
    }
    m_inotify = -1;
    m_watch = -1;
}

bool FolderFileWatch::watch(const QString& folder)
{
    stop();
    m_folder = QDir::cleanPath(folder);
    // Non-blocking, so the loop in readChanges() ends when the queue is empty instead of stalling
    // the thread.
    m_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify < 0) {
        return false;
    }
    m_watch = inotify_add_watch(m_inotify, QFile::encodeName(m_folder).constData(), kFileChanges | IN_ONLYDIR);
    if (m_watch < 0) {
        stop();
        return false;
    }
    m_notifier = new QSocketNotifier(m_inotify, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &FolderFileWatch::readChanges);
    return true;
}

void FolderFileWatch::readChanges()
{
    alignas(inotify_event) char buffer[16 * 1024];
    QStringList paths;
    bool lost = false;
    ssize_t length;
    while ((length = ::read(m_inotify, buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // An overflow event carries no name and a watch descriptor of -1, so it only sets the
            // flag.
            lost = lost || (event->mask & IN_Q_OVERFLOW);
            if (event->len > 0 && event->wd == m_watch) {
                paths.append(m_folder + QLatin1Char('/') + QFile::decodeName(event->name));
            }
            // Events vary in length: a 16-byte header followed by a name field of 16 bytes moves
            // on by 32.
            at += ssize_t(sizeof(inotify_event)) + event->len;
        }
    }
    if (lost) {
        emit changesLost();
    }
    if (!paths.isEmpty()) {
        // Creating and then closing one file gives two events but one path.
        paths.removeDuplicates();
        emit filesChanged(paths);
    }
}
