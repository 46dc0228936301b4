// The present and peak resident sizes of the test process, or of another one, read and reset through /proc.
#include "processmemory.h"

#include <QFile>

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
