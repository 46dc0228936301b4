// What /proc tells of the test process or another one: resident sizes and their reset, CPU time, children, threads.
#include "processmemory.h"

#include "decodetimes.h"

#include <QDir>
#include <QFile>

#include <algorithm>

#include <sys/resource.h>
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

// The fields of a /proc stat file after the command's closing parenthesis (the command may hold spaces and
// parentheses): the state first, then the parent; empty when the file cannot be read.
QList<QByteArray> statFields(const QString& path)
{
    QFile stat(path);
    if (!stat.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    return close < 0 ? QList<QByteArray>() : line.mid(close + 2).split(' ');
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

} // namespace

qint64 peakResidentKb(qint64 pid)
{
    return statusKb("VmHWM:", pid);
}

qint64 residentKb(qint64 pid)
{
    return statusKb("VmRSS:", pid);
}

void resetPeakResident(qint64 pid)
{
    QFile clearRefs(pid == 0 ? QStringLiteral("/proc/self/clear_refs")
                             : QStringLiteral("/proc/%1/clear_refs").arg(pid));
    if (clearRefs.open(QIODevice::WriteOnly)) {
        clearRefs.write("5");
    }
}

constexpr qint64 kReaped = -1;

MemoryPeak::MemoryPeak()
{
    for (const qint64 pid : decodingProcesses()) {
        resetPeakResident(pid);
        m_beforeKb.insert(pid, peakResidentKb(pid));
    }
    m_beforeKb.insert(kReaped, reapedChildrenPeakKb());
}

// A helper started since counts whole; one that ended since counts whole when the reaped children's peak rose.
QMap<qint64, qint64> MemoryPeak::growthsKb() const
{
    QMap<qint64, qint64> growths;
    for (const qint64 pid : decodingProcesses()) {
        const qint64 peakKb = peakResidentKb(pid);
        if (peakKb >= 0) {
            growths.insert(pid, peakKb - m_beforeKb.value(pid, 0));
        }
    }
    const qint64 reapedKb = reapedChildrenPeakKb();
    if (reapedKb > m_beforeKb.value(kReaped)) {
        growths.insert(kReaped, reapedKb);
    }
    return growths;
}

// A helper that ended counts in place of the living helpers when it held more: the helpers of one picture (its first
// try, then its slow lane) run one after the other.
qint64 MemoryPeak::growthKb() const
{
    QMap<qint64, qint64> growths = growthsKb();
    const qint64 ownKb = growths.take(0);
    const qint64 endedKb = growths.take(kReaped);
    qint64 livingKb = 0;
    for (const qint64 growth : growths) {
        livingKb += growth;
    }
    return ownKb + std::max(livingKb, endedKb);
}

QString MemoryPeak::describe() const
{
    QStringList parts;
    const QMap<qint64, qint64> growths = growthsKb();
    for (auto it = growths.cbegin(); it != growths.cend(); ++it) {
        const QString process = it.key() == 0         ? QStringLiteral("this process")
                                : it.key() == kReaped ? QStringLiteral("a helper that ended")
                                                      : QStringLiteral("process %1").arg(it.key());
        parts.append(QStringLiteral("%1: %2 kB").arg(process).arg(it.value()));
    }
    return QStringLiteral("peak grew by ") + parts.join(QStringLiteral(", "));
}

DecodeLimits::DecodeLimits(int limitMs)
    : m_limitMs(limitMs), m_mostMs(DecodeTimes::mostMs(limitMs)), m_cpuBeforeUs(childrenCpuMicroseconds(kDecoderHelper))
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
    const qint64 cpuMs = (childrenCpuMicroseconds(kDecoderHelper) - m_cpuBeforeUs) / 1000;
    if (cpuMs >= DecodeTimes::mostCpuMs(m_limitMs)) {
        passed.append(QStringLiteral("helpers took %1 ms of CPU time of at most %2 ms")
                          .arg(cpuMs)
                          .arg(DecodeTimes::mostCpuMs(m_limitMs)));
    }
    if (m_peak.growthKb() >= kDecodeGrowthKb) {
        passed.append(m_peak.describe());
    }
    return passed.join(QStringLiteral("; "));
}

QList<qint64> childProcesses(const QByteArray& name, bool zombies, qint64 parent)
{
    QList<qint64> children;
    const QString self = QString::number(parent == 0 ? qint64(getpid()) : parent);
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
    qint64 peak = reapedChildrenPeakKb();
    for (const qint64 pid : childProcesses(name)) {
        peak = std::max(peak, peakResidentKb(pid));
    }
    return peak;
}

qint64 reapedChildrenPeakKb()
{
    rusage reaped{};
    return getrusage(RUSAGE_CHILDREN, &reaped) == 0 ? qint64(reaped.ru_maxrss) : 0;
}

qint64 processCpuMicroseconds(qint64 pid)
{
    // utime and stime, fields 14 and 15 of the line, in clock ticks.
    const QList<QByteArray> fields = statFields(QStringLiteral("/proc/%1/stat").arg(pid));
    return fields.size() > 12
               ? (fields.at(11).toLongLong() + fields.at(12).toLongLong()) * 1000000 / sysconf(_SC_CLK_TCK)
               : -1;
}

bool allThreadsStopped(qint64 pid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    const QStringList threads = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return !threads.isEmpty() && std::all_of(threads.cbegin(), threads.cend(), [&tasks](const QString& thread) {
        const QByteArray state = statFields(tasks.filePath(thread + QStringLiteral("/stat"))).value(0);
        return state == "T" || state == "t";
    });
}

qint64 childrenCpuMicroseconds(const QByteArray& name)
{
    rusage reaped{};
    getrusage(RUSAGE_CHILDREN, &reaped);
    qint64 used = (qint64(reaped.ru_utime.tv_sec) + reaped.ru_stime.tv_sec) * 1000000 + reaped.ru_utime.tv_usec +
                  reaped.ru_stime.tv_usec;
    for (const qint64 pid : childProcesses(name)) {
        used += std::max<qint64>(0, processCpuMicroseconds(pid));
    }
    return used;
}
