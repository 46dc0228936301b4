// YvFlowLayout: rows of items at their size hints, wrapped at the layout's width.
#include "zarn/widget/yvflowlayout.h"

#include <QWidget>

namespace Zarn {
namespace Widget {

// One routine, arrange(), walks the items both to measure the height for a width and to place
// them, so the two results agree. Height, minimum size and last placement are cached, and whatever
// changes items or spacing has to go through invalidate() to drop them.
YvFlowLayout::YvFlowLayout(QWidget* parent) : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
}

YvFlowLayout::~YvFlowLayout()
{
    // The layout owns its items until takeAt() hands one to the caller.
    qDeleteAll(m_items);
}

void YvFlowLayout::setHorizontalSpacing(int spacing)
{
    m_horizontalSpacing = spacing;
    invalidate();
}

void YvFlowLayout::setVerticalSpacing(int spacing)
{
    m_verticalSpacing = spacing;
    invalidate();
}

void YvFlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem* YvFlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size()) {
        return nullptr;
    }
    QLayoutItem* item = m_items.takeAt(index);
    invalidate();
    return item;
}

int YvFlowLayout::heightForWidth(int width) const
{
    if (width != m_heightForWidthOf) {
        // The zero height does no harm, since arrange() reads only the area's position and width.
        m_heightForWidth = arrange(QRect(0, 0, width, 0), false);
        m_heightForWidthOf = width;
    }
    return m_heightForWidth;
}

QSize YvFlowLayout::minimumSize() const
{
    if (m_minimumSize.isValid()) {
        return m_minimumSize;
    }
    QSize size(0, 0);
    // Takes the largest width and height of single items, as a row may hold just one: 80x20 and
    // 50x30 give 80x30 before margins.
    for (const QLayoutItem* item : m_items) {
        size = size.expandedTo(item->minimumSize());
    }
    const QMargins margins = contentsMargins();
    m_minimumSize = size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
    return m_minimumSize;
}

void YvFlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    if (rect != m_placedIn) {
        arrange(rect, true);
        m_placedIn = rect;
    }
}

void YvFlowLayout::invalidate()
{
    m_heightForWidthOf = -1;
    m_minimumSize = QSize();
    m_placedIn = QRect();
    QLayout::invalidate();
}

int YvFlowLayout::arrange(const QRect& rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int rowHeight = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty()) {
            continue;
        }
        const QSize hint = item->sizeHint();
        // QRect::right() is the last pixel inside, hence the + 1. With width 100, spacing 10 and
        // items 45 wide, the second spans 55 to 100 and fits, while the third wraps. An item at
        // the row's start stays there even when too wide.
        if (x > area.x() && x + hint.width() > area.right() + 1) {
            x = area.x();
            y += rowHeight + m_verticalSpacing;
            rowHeight = 0;
        }
        if (apply) {
            item->setGeometry(QRect(QPoint(x, y), hint));
        }
        x += hint.width() + m_horizontalSpacing;
        rowHeight = qMax(rowHeight, hint.height());
    }
    const QMargins margins = contentsMargins();
    // The top margin is already in y: two rows 30 high with spacing 10 and no margins give 70.
    return y + rowHeight - rect.y() + margins.bottom();
}

} // namespace Widget
} // namespace Zarn
