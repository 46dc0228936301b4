// Whether the shown windows' layout has settled: their sizes stay the same over a few polls, before a window is read
// and after.
#pragma once

#include <QHash>
#include <QSize>
#include <QStringList>

class QWidget;

namespace SettledLayout {

// Polls kPollMs apart; a layout has settled when kStablePolls polls in a row find the same sizes.
constexpr int kPollMs = 50;
constexpr int kStablePolls = 4;
// A busy machine's time for a layout to settle.
constexpr int kSettleTimeoutMs = 20000;

using Sizes = QHash<QWidget*, QSize>;

// The sizes of the shown top-level windows.
Sizes shownSizes();

// Waits until the shown windows' sizes have settled; a fault when they have not within kSettleTimeoutMs.
QString waitUntilSettled();

// One line per window whose size changed over kStablePolls polls after it was read at the sizes of read: the window
// was read before its layout settled.
QStringList changedAfterRead(const Sizes& read);

} // namespace SettledLayout
