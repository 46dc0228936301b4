// openRegularFile: a non-blocking open without links, then the descriptor's type and real path checked.
#include "regularfile.h"

#include "logtext.h"

#include <QDebug>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The path the descriptor really names, through the kernel's view of the process's descriptors.
QString descriptorPath(int fd)
{
    return QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(fd)).symLinkTarget();
}

} // namespace

std::unique_ptr<QFile> openRegularFile(const QString& path, const QString& folder)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat status = {};
    const QString real = descriptorPath(fd);
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    if (!regular || !(real == folder || real.startsWith(folder + QLatin1Char('/')))) {
        qInfo().noquote() << "not a regular file below its folder:" << logText(path);
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    auto file = std::make_unique<QFile>();
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    return file;
}
