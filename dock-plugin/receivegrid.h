// The grid of the fast-transfer receive side: places for offer tips and receive windows, filled from the
// bottom-right corner of an area upwards, in columns from right to left, each the corner windows' gap from the
// area's edges and from its neighbours. Where the area is wider than one column, the grid leaves its last column to
// the dock's notices and pop-ups.
#pragma once

#include <QPoint>
#include <QRect>

#include <optional>

namespace ReceiveGrid {

constexpr int kTipWidth = 380;
constexpr int kTipHeight = 188;
// A receive window is as wide as a tip and taller; both stand on the bottom edge of their place.
constexpr int kWindowHeight = 212;
constexpr int kMaxDialogs = 10;
// Dialogs past the places are piled on the last one, each up to this much higher than the one under it: the buttons
// along the bottom of that one (36 px high, 10 px above its bottom edge) stay in view.
constexpr int kPileStep = 50;

struct Shape
{
    int rowsFit = 0; // tips that fit one above the other when packed 5 px apart
    int columns = 0; // columns whose tips stay inside the area
    int rows = 0;    // places of one column whose receive window stays inside the area
    int capacity = 0;
};

Shape shapeOf(const QRect& available);

} // namespace ReceiveGrid

// The top-left corner of the tip in place n of the grid on available, or nothing when the grid has no place n.
std::optional<QPoint> gridPlace(int n, const QRect& available);
// Where the one dialog stands on an area too small for the grid: the gap from the area's bottom-right corner, unless
// that puts its top-left corner outside the area.
QPoint cornerPlace(const QRect& available);
