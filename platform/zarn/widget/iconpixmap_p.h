// The toolkit's icons drawn at the pixel ratio of the widget that shows them.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QWidget>

namespace Zarn {
namespace Widget {
namespace Internal {

// The icon's picture inside size, made from as many device pixels as widget's screen shows there.
inline QPixmap iconPixmap(const QIcon& icon, const QSize& size, const QWidget* widget, QIcon::Mode mode = QIcon::Normal,
                          QIcon::State state = QIcon::Off)
{
    const qreal ratio = widget->devicePixelRatioF();
    QPixmap pixmap = icon.pixmap((QSizeF(size) * ratio).toSize(), mode, state);
    if (!pixmap.isNull()) {
        pixmap.setDevicePixelRatio(
            qMax<qreal>(1, qMax(qreal(pixmap.width()) / size.width(), qreal(pixmap.height()) / size.height())));
    }
    return pixmap;
}

} // namespace Internal
} // namespace Widget
} // namespace Zarn
