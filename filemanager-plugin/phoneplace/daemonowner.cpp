// endServiceOwner: the owner's PID from the bus, its name from /proc, and a pidfd, so that the signal and the wait
// reach the process that was looked at even if its PID is reused.
#include "daemonowner.h"

#include "clientlog.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDebug>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The PID of the name's owner; 0, logged, when it has none or the bus could not be asked.
uint ownerPid(const QString& service, int timeoutMs)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
    call << service;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, timeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        return reply.arguments().constFirst().toUInt();
    }
    if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
        qInfo().noquote() << "daemon restart: no owner of" << service;
    } else {
        qCWarning(clientLog).noquote() << "daemon restart: GetConnectionUnixProcessID error" << reply.errorName()
                                       << reply.errorMessage();
    }
    return 0;
}

QString processName(uint pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly)) {
        return QString();
    }
    return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

// Whether the process behind pidFd ended within waitMs; a readable stopFd ends the wait early.
bool waitForEnd(int pidFd, int stopFd, int waitMs)
{
    pollfd fds[2] = {{pidFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    int result;
    do {
        result = poll(fds, 2, waitMs);
    } while (result < 0 && errno == EINTR);
    return result > 0 && (fds[0].revents & POLLIN);
}

// Through syscall: the C library's wrappers are not declared for C++ everywhere.
int openPidFd(pid_t pid)
{
    return int(syscall(SYS_pidfd_open, pid, 0));
}

int sendSignal(int pidFd, int signalNumber)
{
    return int(syscall(SYS_pidfd_send_signal, pidFd, signalNumber, nullptr, 0));
}

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

void endServiceOwner(const QString& service, const QString& programName, int waitMs, int stopFd)
{
    const uint pid = ownerPid(service, waitMs);
    if (pid == 0) {
        return;
    }
    const FileDescriptor pidFd(openPidFd(pid_t(pid)));
    if (pidFd.get() < 0) {
        qCWarning(clientLog).noquote() << "daemon restart: cannot reach" << pid << strerror(errno);
        return;
    }
    const QString name = processName(pid);
    if (name != programName) {
        qInfo().noquote() << "daemon restart: the owner of" << service << "runs as" << name << "and is left alone";
        return;
    }
    if (sendSignal(pidFd.get(), SIGTERM) != 0) {
        qCWarning(clientLog).noquote() << "daemon restart: cannot signal" << pid << strerror(errno);
        return;
    }
    qInfo().noquote() << "daemon restart: SIGTERM to" << pid;
    const bool ended = waitForEnd(pidFd.get(), stopFd, waitMs);
    qInfo().noquote() << "daemon restart:" << pid << (ended ? "ended" : "still runs");
}
