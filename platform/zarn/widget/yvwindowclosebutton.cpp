// YvWindowCloseButton: a cross in the middle of its area, on a shaded ground while the pointer is over it.
#include "zarn/widget/yvwindowclosebutton.h"

#include <QPainter>

namespace Zarn {
namespace Widget {

YvWindowCloseButton::YvWindowCloseButton(QWidget* parent) : QAbstractButton(parent)
{
    setAttribute(Qt::WA_Hover);
    setIconSize(QSize(50, 50));
}

QSize YvWindowCloseButton::sizeHint() const
{
    return iconSize();
}

void YvWindowCloseButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (underMouse()) {
        painter.fillRect(rect(), palette().midlight());
    }
    constexpr qreal kHalfCross = 5;
    const QPointF centre = QRectF(rect()).center();
    painter.setPen(QPen(palette().color(QPalette::WindowText), 1.5));
    painter.drawLine(centre + QPointF(-kHalfCross, -kHalfCross), centre + QPointF(kHalfCross, kHalfCross));
    painter.drawLine(centre + QPointF(-kHalfCross, kHalfCross), centre + QPointF(kHalfCross, -kHalfCross));
}

} // namespace Widget
} // namespace Zarn
