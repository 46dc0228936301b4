// The present and peak resident sizes of the test process, or of another one, read and reset through /proc.
#include "processmemory.h"

#include "decodetimes.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace {

constexpr qint64 kDecodeGrowthKb = 300 * 1024;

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

// The program that decodes pictures for the process, whose memory counts as the process's own.
const QByteArray kDecoderHelper = "pairdesk-picture-decoder";

// This process (0) and its living decoding helpers.
QList<qint64> decodingProcesses()
{
    QList<qint64> processes = childProcesses(kDecoderHelper);
    processes.prepend(0);
    return processes;
}

void resetPeakResidentOf(qint64 pid)
{
    QFile clearRefs(pid == 0 ? QStringLiteral("/proc/self/clear_refs")
                             : QStringLiteral("/proc/%1/clear_refs").arg(pid));
    if (clearRefs.open(QIODevice::WriteOnly)) {
        clearRefs.write("5");
    }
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
    resetPeakResidentOf(0);
}

MemoryPeak::MemoryPeak()
{
    for (const qint64 pid : decodingProcesses()) {
        resetPeakResidentOf(pid);
        m_beforeKb.insert(pid, peakResidentKb(pid));
    }
}

// A helper started since counts whole; one that ended since is not seen.
QMap<qint64, qint64> MemoryPeak::growthsKb() const
{
    QMap<qint64, qint64> growths;
    for (const qint64 pid : decodingProcesses()) {
        const qint64 peakKb = peakResidentKb(pid);
        if (peakKb >= 0) {
            growths.insert(pid, peakKb - m_beforeKb.value(pid, 0));
        }
    }
    return growths;
}

qint64 MemoryPeak::growthKb() const
{
    qint64 sum = 0;
    for (const qint64 growth : growthsKb()) {
        sum += growth;
    }
    return sum;
}

QString MemoryPeak::describe() const
{
    QStringList parts;
    const QMap<qint64, qint64> growths = growthsKb();
    for (auto it = growths.cbegin(); it != growths.cend(); ++it) {
        parts.append(
            QStringLiteral("%1: %2 kB")
                .arg(it.key() == 0 ? QStringLiteral("this process") : QStringLiteral("process %1").arg(it.key()))
                .arg(it.value()));
    }
    return QStringLiteral("peak grew by ") + parts.join(QStringLiteral(", "));
}

DecodeLimits::DecodeLimits(int limitMs) : m_mostMs(DecodeTimes::mostMs(limitMs))
{
    m_clock.start();
}

QString DecodeLimits::passed() const
{
    QStringList passed;
    const qint64 elapsedMs = m_clock.elapsed();
    if (elapsedMs >= m_mostMs) {
        passed.append(QStringLiteral("took %1 ms of at most %2 ms").arg(elapsedMs).arg(m_mostMs));
    }
    if (m_peak.growthKb() >= kDecodeGrowthKb) {
        passed.append(m_peak.describe());
    }
    return passed.join(QStringLiteral("; "));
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
