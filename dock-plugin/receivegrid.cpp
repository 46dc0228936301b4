// ReceiveGrid: the number of places in an area and where each place lies.
#include "receivegrid.h"

#include "cornerplacement.h"

#include <QtGlobal>

namespace ReceiveGrid {
namespace {

using CornerPlacement::kGap;

constexpr int kColumnPitch = kTipWidth + kGap;
// A receive window keeps the gap from the place above it, so rows of tips alone stand further apart.
constexpr int kRowPitch = kWindowHeight + kGap;

// The right edge of column c and the bottom edge of row r: the first ones the gap from the area's corner.
int placeRight(int column, const QRect& available)
{
    return available.right() - kGap - kColumnPitch * column;
}

int placeBottom(int row, const QRect& available)
{
    return available.bottom() - kGap - kRowPitch * row;
}

} // namespace

Shape shapeOf(const QRect& available)
{
    Shape shape;
    shape.rowsFit = (available.height() + 5) / (kTipHeight + 5);
    while (placeRight(shape.columns, available) - kTipWidth + 1 >= available.left()) {
        ++shape.columns;
    }
    while (placeBottom(shape.rows, available) - kWindowHeight + 1 >= available.top()) {
        ++shape.rows;
    }
    const int gridColumns = shape.columns > 1 ? shape.columns - 1 : shape.columns;
    shape.capacity = qMin(gridColumns * shape.rows, kMaxDialogs);
    return shape;
}

} // namespace ReceiveGrid

std::optional<QPoint> gridPlace(int n, const QRect& available)
{
    using namespace ReceiveGrid;
    const Shape shape = shapeOf(available);
    if (n < 0 || n >= shape.capacity) {
        return std::nullopt;
    }
    const int column = n / shape.rows;
    const int row = n % shape.rows;
    return QPoint(placeRight(column, available) - kTipWidth + 1, placeBottom(row, available) - kTipHeight + 1);
}

QPoint cornerPlace(const QRect& available)
{
    using namespace ReceiveGrid;
    using CornerPlacement::kGap;
    return QPoint(qMax(available.left(), available.right() - kGap - kTipWidth + 1),
                  qMax(available.top(), available.bottom() - kGap - kTipHeight + 1));
}
