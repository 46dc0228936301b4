// BubbleList: row widgets kept by item, placed on their rows near the view and parked on a shelf elsewhere.
#include "bubblelist.h"

#include <QScrollBar>

BubbleList::BubbleList(QWidget* parent) : QListWidget(parent), m_shelf(new QWidget(this))
{
    m_shelf->hide();
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
}

void BubbleList::insertEmptyRows(int row, int count)
{
    QStringList empty;
    for (int i = 0; i < count; ++i) {
        empty.append(QString());
    }
    insertItems(row, empty);
}

void BubbleList::setRowWidget(QListWidgetItem* item, QWidget* widget)
{
    m_widgets.insert(item, widget);
    m_items.insert(widget, item);
    park(widget);
    fitHeight(widget, item->sizeHint());
    placeRowsLater();
}

QWidget* BubbleList::takeRowWidget(QListWidgetItem* item)
{
    QWidget* widget = m_widgets.take(item);
    if (widget) {
        m_items.remove(widget);
        m_placed.remove(widget);
        park(widget);
    }
    return widget;
}

QWidget* BubbleList::rowWidget(QListWidgetItem* item) const
{
    return m_widgets.value(item);
}

QWidget* BubbleList::rowWidget(int row) const
{
    return m_widgets.value(item(row));
}

QListWidgetItem* BubbleList::itemOf(const QWidget* widget) const
{
    return m_items.value(widget);
}

// A size hint's change alone lays out no row.
void BubbleList::setRowSize(QListWidgetItem* item, const QSize& size)
{
    if (item->sizeHint() != size) {
        item->setSizeHint(size);
        if (QWidget* widget = m_widgets.value(item)) {
            fitHeight(widget, size);
        }
        scheduleDelayedItemsLayout();
        placeRowsLater();
    }
}

// A widget away from view is as high as its row too.
void BubbleList::fitHeight(QWidget* widget, const QSize& rowSize)
{
    if (rowSize.isValid() && widget->height() != rowSize.height()) {
        widget->resize(widget->width(), rowSize.height());
    }
}

// The scroll range follows the rows' heights and the viewport's: the end of the list stays in view where it was.
void BubbleList::updateGeometries()
{
    QScrollBar* bar = verticalScrollBar();
    const bool atNewest = bar->value() == bar->maximum();
    QListWidget::updateGeometries();
    if (atNewest) {
        bar->setValue(bar->maximum());
    }
}

// Called after layouts, insertions and resizes.
void BubbleList::updateEditorGeometries()
{
    QListWidget::updateEditorGeometries();
    placeRowsLater();
}

// The placed widgets move with the viewport; rows that come near are placed.
void BubbleList::scrollContentsBy(int dx, int dy)
{
    QListWidget::scrollContentsBy(dx, dy);
    placeRowsLater();
}

void BubbleList::placeRowsLater()
{
    if (m_placingPosted) {
        return;
    }
    m_placingPosted = true;
    QMetaObject::invokeMethod(this, &BubbleList::placeRows, Qt::QueuedConnection);
}

void BubbleList::placeRows()
{
    m_placingPosted = false;
    executeDelayedItemsLayout();
    QSet<QWidget*> placed;
    if (count() > 0) {
        const int height = viewport()->height();
        const int last = rowNear(2 * height - 1);
        for (int row = rowNear(-height); row <= last; ++row) {
            QListWidgetItem* rowItem = item(row);
            QWidget* widget = m_widgets.value(rowItem);
            if (!widget) {
                continue;
            }
            placed.insert(widget);
            if (widget->parentWidget() != viewport()) {
                widget->setParent(viewport());
            }
            const QRect rect = visualItemRect(rowItem);
            if (widget->geometry() != rect) {
                widget->setGeometry(rect);
            }
            if (widget->isHidden()) {
                widget->show();
            }
        }
    }
    for (QWidget* widget : qAsConst(m_placed)) {
        if (!placed.contains(widget)) {
            park(widget);
        }
    }
    m_placed = placed;
}

int BubbleList::rowNear(int y) const
{
    const QModelIndex index = indexAt(QPoint(0, y));
    if (index.isValid()) {
        return index.row();
    }
    return y + verticalOffset() < 0 ? 0 : count() - 1;
}

// Off the viewport, so that neither its scrolling nor its layout touches the widget.
void BubbleList::park(QWidget* widget)
{
    if (widget->parentWidget() != m_shelf) {
        widget->setParent(m_shelf);
    }
}
