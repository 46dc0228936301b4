// The present and peak resident sizes of the test process, or of another one, and their growth, from /proc.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QString>
#include <QtGlobal>

// VmHWM in kB, of this process or of the process pid; -1 when it cannot be read.
qint64 peakResidentKb(qint64 pid = 0);
// VmRSS in kB of this process; -1 when it cannot be read.
qint64 residentKb();
// The children of this process whose command name starts with name (the kernel keeps 15 characters of it); zombies
// among them when zombies is set, else the living ones.
QList<qint64> childProcesses(const QByteArray& name, bool zombies = false);
// The largest VmHWM in kB among the living children named name; 0 when none lives.
qint64 childrenPeakResidentKb(const QByteArray& name);
// Brings the peak down to the present resident size, so that a later peakResidentKb measures what came after.
void resetPeakResident();

// The growth of the peak resident sizes, from its making on, of this process and of its picture decoding helpers,
// each against its own peak: a decode measured where it really happens.
class MemoryPeak
{
public:
    MemoryPeak();
    // The growths summed: at most what the processes held at once above what they held before.
    qint64 growthKb() const;
    // Each process's growth, for a failure's message.
    QString describe() const;

private:
    // The peak when measuring began, by process id; 0 is this process.
    QMap<qint64, qint64> m_beforeKb;

    QMap<qint64, qint64> growthsKb() const;
};

// What a picture's decode must keep, from its making on, whatever the picture: done within the time limit the test
// set and its slack (decodetimes.h), and the peaks of the process and of those it started grown by less than 300 MiB.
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
    int m_mostMs = 0;
    QElapsedTimer m_clock;
};
