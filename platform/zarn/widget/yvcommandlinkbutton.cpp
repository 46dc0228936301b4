// YvCommandLinkButton: text in the link colour, underlined while the pointer is over it or when its font is.
#include "zarn/widget/yvcommandlinkbutton.h"

#include <QPainter>

namespace Zarn {
namespace Widget {

YvCommandLinkButton::YvCommandLinkButton(const QString& text, QWidget* parent) : QAbstractButton(parent)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

QSize YvCommandLinkButton::sizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(text()), fontMetrics().height());
}

void YvCommandLinkButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QFont font = painter.font();
    font.setUnderline(font.underline() || underMouse());
    painter.setFont(font);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Link));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace Widget
} // namespace Zarn
