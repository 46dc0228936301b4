// ReceiveGrid: the number of places in an area and where each place lies.
#include "receivegrid.h"

#include <QtGlobal>

namespace ReceiveGrid {
namespace {

constexpr int kColumnGap = 5;
constexpr int kColumnFit = kTipWidth + 25;
constexpr int kRowPitch = kTipHeight + 25;

// The tip's top of row r: the first row on the bottom edge, the second 50 px above it, the later ones 25 px apart.
int tipTop(int row, const QRect& available)
{
    return row == 0 ? available.bottom() - kTipHeight : available.bottom() - kRowPitch * (row + 1);
}

} // namespace

Shape shapeOf(const QRect& available)
{
    Shape shape;
    shape.rowsFit = (available.height() + kColumnGap) / (kTipHeight + kColumnGap);
    shape.columns = (available.width() + kColumnGap) / kColumnFit;
    while (tipTop(shape.rows, available) + kTipHeight - kWindowHeight >= available.top()) {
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
    return QPoint(available.right() - (kTipWidth + kColumnGap) * (column + 1), tipTop(row, available));
}

QPoint cornerPlace(const QRect& available)
{
    using namespace ReceiveGrid;
    return QPoint(qMax(available.left(), available.right() + 1 - kTipWidth),
                  qMax(available.top(), available.bottom() + 1 - kTipHeight));
}
