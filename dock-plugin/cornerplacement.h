// Where the dock's notices and pop-ups stand near the screen's bottom-right corner without covering each other or
// the offer tips.
#pragma once

#include <QPoint>
#include <QRect>
#include <QVector>

#include <optional>

namespace CornerPlacement {

// The least space kept between two windows, and between a window and the area's edge when it is moved.
constexpr int kGap = 10;

// The top-left corner of a window of size inside area that keeps kGap from every rectangle of taken: the rightmost
// such place, of those the lowest. Nothing when area has no such place.
std::optional<QPoint> freePlace(const QSize& size, const QRect& area, const QVector<QRect>& taken);

// wanted when a window of size there covers none of taken; otherwise the free place, or wanted when there is none.
QPoint clearOf(const QPoint& wanted, const QSize& size, const QRect& area, const QVector<QRect>& taken);

} // namespace CornerPlacement
