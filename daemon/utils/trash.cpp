// moveToTrash: the information file made first with O_EXCL to claim the name, then a rename that never replaces.
#include "trash.h"

#include "logtext.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The plain name and then ".1" to ".999" are tried before moveToTrash gives up.
constexpr int kNameAttempts = 1000;
// Room in a 255-byte file name for ".<counter>" and ".trashinfo".
constexpr int kMaxBaseBytes = 200;

// The name cut to whole characters that fit kMaxBaseBytes.
QString trashBaseName(const QString& name)
{
    QString base = name;
    // The limit counts UTF-8 bytes, not characters: 100 characters of three bytes each are cut to
    // 66, which take 198 bytes.
    while (base.toUtf8().size() > kMaxBaseBytes) {
        base.chop(1);
    }
    return base;
}

QByteArray trashInfo(const QString& path)
{
    // Percent-encoding keeps a line break in the path from starting a new line of the file, while
    // "/" stays readable: "/home/u/a b" becomes "/home/u/a%20b".
    return "[Trash Info]\nPath=" + QUrl::toPercentEncoding(path, "/") +
           "\nDeletionDate=" + QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8() + "\n";
}

bool writeAll(int fd, const QByteArray& data)
{
    // A short write counts as a failure and is not continued.
    return ::write(fd, data.constData(), static_cast<size_t>(data.size())) == data.size();
}

} // namespace

bool moveToTrash(const QString& path)
{
    const QFileInfo info(path);
    const QString trash =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
    if (!QDir().mkpath(trash + QStringLiteral("/files")) || !QDir().mkpath(trash + QStringLiteral("/info"))) {
        return false;
    }
    const QString base = trashBaseName(info.fileName());
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const QString name = attempt == 0 ? base : base + QStringLiteral(".%1").arg(attempt);
        const QByteArray infoPath = QFile::encodeName(trash + QStringLiteral("/info/") + name + ".trashinfo");
        const int fd = ::open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) {
            continue;
        }
        if (fd < 0) {
            return false;
        }
        // The information is complete before the entry moves, so an entry moved here has its path
        // recorded.
        const bool written = writeAll(fd, trashInfo(info.absoluteFilePath()));
        const bool closed = ::close(fd) == 0;
        const QByteArray target = QFile::encodeName(trash + QStringLiteral("/files/") + name);
        // A name can be free in "info" yet taken in "files"; the rename then fails with EEXIST
        // instead of replacing that entry.
        if (written && closed &&
            ::renameat2(AT_FDCWD, QFile::encodeName(path).constData(), AT_FDCWD, target.constData(),
                        RENAME_NOREPLACE) == 0) {
            return true;
        }
        // Saved first, because unlink may change errno.
        const int error = errno;
        ::unlink(infoPath.constData());
        // Only a taken name is worth another attempt; other errors, such as EXDEV for another file
        // system, would come back under each name.
        if (!written || !closed || error != EEXIST) {
            qCWarning(daemonLog).noquote() << "moveToTrash:" << qt_error_string(error);
            return false;
        }
    }
    return false;
}
