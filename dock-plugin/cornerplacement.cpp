// CornerPlacement: the search for a free place near the corner.
#include "cornerplacement.h"

#include <algorithm>
#include <functional>

namespace CornerPlacement {
namespace {

bool keepsClear(const QRect& window, const QVector<QRect>& taken)
{
    return std::none_of(taken.cbegin(), taken.cend(), [&](const QRect& other) {
        return other.adjusted(-kGap, -kGap, kGap, kGap).intersects(window);
    });
}

} // namespace

// A free place, if any, has its right edge beside the area's edge or beside a taken rectangle, and likewise its
// bottom edge: only those edges are tried.
std::optional<QPoint> freePlace(const QSize& size, const QRect& area, const QVector<QRect>& taken)
{
    QVector<int> rights{area.right() - kGap};
    QVector<int> bottoms{area.bottom() - kGap};
    for (const QRect& other : taken) {
        rights.append(other.left() - kGap - 1);
        bottoms.append(other.top() - kGap - 1);
    }
    std::sort(rights.begin(), rights.end(), std::greater<int>());
    std::sort(bottoms.begin(), bottoms.end(), std::greater<int>());
    for (const int right : rights) {
        for (const int bottom : bottoms) {
            const QRect window(QPoint(right - size.width() + 1, bottom - size.height() + 1), size);
            if (area.contains(window) && keepsClear(window, taken)) {
                return window.topLeft();
            }
        }
    }
    return std::nullopt;
}

QPoint clearOf(const QPoint& wanted, const QSize& size, const QRect& area, const QVector<QRect>& taken)
{
    const bool covers = std::any_of(taken.cbegin(), taken.cend(),
                                    [&](const QRect& other) { return other.intersects(QRect(wanted, size)); });
    if (!covers) {
        return wanted;
    }
    return freePlace(size, area, taken).value_or(wanted);
}

} // namespace CornerPlacement
