// Reads one window case as the window test does: opens it, waits for its pictures and for its layout to settle,
// grabs and reads every window it shows, and closes them.
#pragma once

#include "windowcases.h"

#include <QStringList>

#include <functional>

namespace CaseReading {

using OpenWindows = std::function<void(OpenedWindows&)>;

// Runs the posted events a few rounds: layouts and deferred deletions.
void settle();

// Closes every window and frees what the case kept.
void closeWindows(OpenedWindows& opened);

// One line per fault of the windows that open shows, read once their pictures arrived and their sizes settled: a
// picture missing or a stand-in where the case expects one, a window whose size changes after it was read, the
// faults of WindowTextCheck (with those of windows shown together when standAlone). With grabs naming a folder, each
// window read is saved there, and on an X server the whole screen once every shown window is on it.
QStringList readCase(const OpenWindows& open, const QString& grabs, bool standAlone);

} // namespace CaseReading
