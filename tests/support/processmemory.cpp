// The present and peak resident sizes of the test process, or of another one, read and reset through /proc.
#include "processmemory.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace {

// The kB of a line of the status of this process (pid 0) or of the process pid, such as "VmHWM:".
qint64 statusKb(const QByteArray& field, qint64 pid)
{
    QFile status(pid == 0 ? QStringLiteral("/proc/self/status") : QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(field.size()).trimmed().split(' ').first().toLongLong();
        }
    }
    return -1;
}

} // namespace

qint64 peakResidentKb(qint64 pid)
{
    return statusKb("VmHWM:", pid);
}

qint64 residentKb()
{
    return statusKb("VmRSS:", 0);
}

void resetPeakResident()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (clearRefs.open(QIODevice::WriteOnly)) {
        clearRefs.write("5");
    }
}

QList<qint64> childProcesses(const QByteArray& name, bool zombies)
{
    QList<qint64> children;
    const QString self = QString::number(getpid());
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // pid (comm) state ppid ...: the name may hold spaces, so fields are counted after its closing parenthesis.
        const QByteArray line = stat.readAll();
        const int open = line.indexOf('(');
        const int close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (open < 0 || close < open || fields.size() < 2 || fields.at(1) != self.toLatin1()) {
            continue;
        }
        const QByteArray command = line.mid(open + 1, close - open - 1);
        if (name.startsWith(command) && command.size() >= std::min(15, int(name.size())) &&
            (fields.at(0) == "Z") == zombies) {
            children.append(entry.toLongLong());
        }
    }
    return children;
}

qint64 childrenPeakResidentKb(const QByteArray& name)
{
    qint64 peak = 0;
    for (const qint64 pid : childProcesses(name)) {
        peak = std::max(peak, peakResidentKb(pid));
    }
    return peak;
}
