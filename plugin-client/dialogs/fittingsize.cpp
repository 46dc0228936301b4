// setFixedSizeFitting: the designed size, grown to what the window's layout needs; the scroll bar's width.
#include "fittingsize.h"

#include <QLayout>
#include <QStyle>
#include <QWidget>

void setFixedSizeFitting(QWidget* window, const QSize& designed)
{
    QLayout* layout = window->layout();
    if (!layout) {
        window->setFixedSize(designed);
        return;
    }
    layout->activate();
    const int width = qMax(designed.width(), layout->totalMinimumSize().width());
    const int height =
        layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
    window->setFixedSize(width, qMax(designed.height(), height));
}

int scrollBarExtent(const QWidget* widget)
{
    return widget->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, widget);
}
