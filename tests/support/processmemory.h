// What /proc tells of the test process or another one: resident sizes and their growth, CPU time, children, threads.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// VmHWM in kB, of this process or of the process pid; -1 when it cannot be read.
qint64 peakResidentKb(qint64 pid = 0);
// VmRSS in kB, of this process or of the process pid; -1 when it cannot be read.
qint64 residentKb(qint64 pid = 0);
// The children of this process, or of the process parent, whose command name starts with name (the kernel keeps 15
// characters of it); zombies among them when zombies is set, else the living ones.
QList<qint64> childProcesses(const QByteArray& name, bool zombies = false, qint64 parent = 0);
// The largest peak resident size in kB among the children named name, living or ended: VmHWM of the living ones, and
// the kernel's record of the children this process reaped (which keeps no names: every reaped child counts); 0 when
// there is none.
qint64 childrenPeakResidentKb(const QByteArray& name);
// The largest peak resident size in kB of the children this process reaped, helpers killed at a limit among them.
qint64 reapedChildrenPeakKb();
// The CPU time in microseconds that the process pid used so far; -1 when it does not exist.
qint64 processCpuMicroseconds(qint64 pid);
// True once every thread of the process pid is stopped: a signal takes effect on each thread as it next runs.
bool allThreadsStopped(qint64 pid);
// The CPU time in microseconds of the living children named name and of every child this process reaped.
qint64 childrenCpuMicroseconds(const QByteArray& name);
// Brings the peak of this process, or of the process pid, down to its present resident size, so that a later
// peakResidentKb measures what came after.
void resetPeakResident(qint64 pid = 0);

// The growth of the peak resident sizes, from its making on, of this process and of its picture decoding helpers,
// each against its own peak: a decode measured where it really happens. A helper that ended since (killed at a
// limit) counts whole when it held more than any reaped before.
class MemoryPeak
{
public:
    MemoryPeak();
    // The growths summed, a helper that ended in place of the living ones when it held more: at most what the
    // processes held at once above what they held before.
    qint64 growthKb() const;
    // Each process's growth, for a failure's message.
    QString describe() const;

private:
    // The peak when measuring began, by process id; 0 is this process, -1 the reaped children.
    QMap<qint64, qint64> m_beforeKb;

    QMap<qint64, qint64> growthsKb() const;
};

// What a picture's decode must keep, from its making on, whatever the picture: its helpers' CPU time within the time
// limit the test set, a first try and a slack, done within the time a busy machine takes for that (decodetimes.h),
// and the peaks of the process and of those it started grown by less than 300 MiB.
class DecodeLimits
{
public:
    explicit DecodeLimits(int limitMs);
    // "" while both are kept; what was passed otherwise, for a failure's message.
    QString passed() const;
    // The most the decode may take: how long a test waits for its end.
    int mostMs() const { return m_mostMs; }

private:
    MemoryPeak m_peak;
    int m_limitMs = 0;
    int m_mostMs = 0;
    qint64 m_cpuBeforeUs = 0;
    QElapsedTimer m_clock;
};
