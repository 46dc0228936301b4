// The peak resident size of the test process, from /proc/self.
#pragma once

#include <QtGlobal>

// VmHWM in kB; -1 when it cannot be read.
qint64 peakResidentKb();
// Brings the peak down to the present resident size, so that a later peakResidentKb measures what came after.
void resetPeakResident();
