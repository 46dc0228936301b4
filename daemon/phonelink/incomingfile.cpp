// IncomingFile: descriptor writes that refuse links and report every failure, and the move that never replaces.
#include "incomingfile.h"

#include "phoneprotocol.h"
#include "storage/downloadhistoryinfo.h"
#include "utils/logtext.h"
#include "utils/paths.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kNameAttempts = 100;
// The network hands over a few KiB at a time; the file is written in blocks of this size. Much larger writes fill
// the page cache more slowly on kernels that back them with large folios.
constexpr size_t kWriteBlockBytes = 128 * 1024;

} // namespace

IncomingFile::IncomingFile(const QString& folder, const QString& name, qint64 declaredLength)
    : m_folder(folder), m_name(name), m_declared(declaredLength)
{
}

IncomingFile::~IncomingFile()
{
    close();
}

bool IncomingFile::openToAppend(const QString& tempName)
{
    return openTemp(tempName, O_APPEND | O_CREAT);
}

bool IncomingFile::createFresh()
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const QString tempName = DownloadHistoryInfo::instance()->newTempName(m_folder, m_name);
        if (openTemp(tempName, O_CREAT | O_EXCL)) {
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

bool IncomingFile::openTemp(const QString& tempName, int flags)
{
    if (!isPlainFileName(tempName)) {
        return false;
    }
    m_tempPath = m_folder + QLatin1Char('/') + tempName;
    // Non-blocking so that a planted FIFO cannot hold the open; the type is checked right after.
    const int fd =
        ::open(QFile::encodeName(m_tempPath).constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | flags, 0644);
    if (fd < 0) {
        qCWarning(daemonLog).noquote() << "file open fail" << qt_error_string(errno);
        return false;
    }
    struct stat status = {};
    // A second link would let the writes reach a file elsewhere.
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1;
    const bool inFolder = QFileInfo(m_tempPath).canonicalPath() == QFileInfo(m_folder).canonicalFilePath();
    if (!regular || !inFolder) {
        qCWarning(daemonLog).noquote() << "file open fail: no regular file in the receive folder"
                                       << logText(m_tempPath);
        ::close(fd);
        errno = EINVAL;
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_fd = fd;
    m_initialLength = status.st_size;
    // No more than the file needs: a block-sized buffer for each small file would be mapped and unmapped each time.
    m_gathered.reserve(m_declared > 0 ? std::min(kWriteBlockBytes, size_t(m_declared)) : kWriteBlockBytes);
    return true;
}

bool IncomingFile::append(const char* data, size_t size)
{
    if (m_fd < 0 || m_failed) {
        return false;
    }
    m_gathered.insert(m_gathered.end(), data, data + size);
    m_received += static_cast<qint64>(size);
    return m_gathered.size() < kWriteBlockBytes || flush();
}

bool IncomingFile::flush()
{
    const char* data = m_gathered.data();
    size_t size = m_gathered.size();
    while (size > 0 && !m_failed) {
        const ssize_t written = ::write(m_fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            qCWarning(daemonLog).noquote() << "write failed:" << logText(m_tempPath) << qt_error_string(errno);
            m_failed = true;
        } else {
            data += written;
            size -= static_cast<size_t>(written);
        }
    }
    m_gathered.clear();
    return !m_failed;
}

bool IncomingFile::close()
{
    if (m_fd < 0) {
        return false;
    }
    if (!m_failed) {
        flush();
    }
    if (::close(m_fd) != 0) {
        m_failed = true;
    }
    m_fd = -1;
    m_gathered = std::vector<char>();
    return !m_failed;
}

QString IncomingFile::moveToFreeName() const
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        QString finalName = m_name;
        PhoneProtocol::uniqueFileName(m_folder, finalName);
        const QString target = m_folder + QLatin1Char('/') + finalName;
        // QFile::rename never replaces an entry; one that appeared meanwhile only sends us to the next name.
        if (QFile::rename(m_tempPath, target)) {
            return target;
        }
        if (!entryExists(target)) {
            break;
        }
    }
    qCWarning(daemonLog).noquote() << "move failed:" << logText(m_tempPath);
    return entryExists(m_tempPath) ? m_tempPath : QString();
}

void IncomingFile::removeTemp() const
{
    if (!m_tempPath.isEmpty() && !QFile::remove(m_tempPath)) {
        qCWarning(daemonLog).noquote() << "remove failed:" << logText(m_tempPath);
    }
}
