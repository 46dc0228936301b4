// The present and peak resident sizes of the test process, or of another one, from /proc.
#pragma once

#include <QtGlobal>

// VmHWM in kB, of this process or of the process pid; -1 when it cannot be read.
qint64 peakResidentKb(qint64 pid = 0);
// VmRSS in kB of this process; -1 when it cannot be read.
qint64 residentKb();
// Brings the peak down to the present resident size, so that a later peakResidentKb measures what came after.
void resetPeakResident();
