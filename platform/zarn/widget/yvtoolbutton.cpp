// YvToolButton: a flat tool button that draws its icon at its screen's pixel ratio.
#include "zarn/widget/yvtoolbutton.h"

#include "zarn/widget/iconpixmap_p.h"

#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace Zarn {
namespace Widget {

YvToolButton::YvToolButton(QWidget* parent) : QToolButton(parent)
{
    setAutoRaise(true);
}

// The style asks an icon for a pixmap at the application's pixel ratio setting, which a host may leave at 1: the
// button asks for as many device pixels as its screen shows.
void YvToolButton::paintEvent(QPaintEvent* event)
{
    if (toolButtonStyle() != Qt::ToolButtonIconOnly || icon().isNull()) {
        QToolButton::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    option.icon = QIcon();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
    const QRect area = style()->subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButton, this);
    const QRect shown =
        QStyle::alignedRect(layoutDirection(), Qt::AlignCenter, iconSize().boundedTo(area.size()), area);
    const QIcon::Mode mode = !isEnabled()                             ? QIcon::Disabled
                             : option.state & QStyle::State_MouseOver ? QIcon::Active
                                                                      : QIcon::Normal;
    const QPixmap pixmap = Internal::iconPixmap(icon(), shown.size(), this, mode, isChecked() ? QIcon::On : QIcon::Off);
    painter.drawPixmap(QStyle::alignedRect(layoutDirection(), Qt::AlignCenter,
                                           (QSizeF(pixmap.size()) / pixmap.devicePixelRatioF()).toSize(), shown),
                       pixmap);
}

} // namespace Widget
} // namespace Zarn
