// The present and peak resident sizes of the test process, or of another one, from /proc.
#pragma once

#include <QByteArray>
#include <QList>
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
