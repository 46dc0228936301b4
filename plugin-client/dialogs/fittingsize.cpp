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
    // A text set just now reaches the layouts above its label only through a round of layout requests: bring
    // every layout of the window up to date, so that the window is measured with its texts as they are.
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (QLayout* own = child->layout()) {
            own->invalidate();
            own->activate();
        }
        child->updateGeometry();
    }
    layout->invalidate();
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
