// YvStyle: draws the toolkit's own pixmaps in the widget's highlight colour.
#include "zarn/widget/yvstyle.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QWidget>

namespace Zarn {
namespace Widget {

namespace {

// Serves standard icons from two sources: the toolkit's own mark is painted afresh in the
// highlight colour on each request, and other values go to a Qt style. The widget supplies palette
// and style, with the application's as fallback.
QIcon checkMark(const QPalette& palette)
{
    constexpr int kEdge = 32;
    QPixmap pixmap(kEdge, kEdge);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette.color(QPalette::Highlight), kEdge / 8.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath mark;
    mark.moveTo(kEdge * 0.15, kEdge * 0.55);
    mark.lineTo(kEdge * 0.4, kEdge * 0.8);
    mark.lineTo(kEdge * 0.85, kEdge * 0.25);
    painter.drawPath(mark);
    return QIcon(pixmap);
}

} // namespace

QIcon YvStyle::standardIcon(QStyle::StandardPixmap pixmap, const QWidget* widget)
{
    const QPalette palette = widget ? widget->palette() : QApplication::palette();
    // The cast brings the toolkit's value, which lies beyond SP_CustomBase, into Qt's enum; it is
    // tested first because Qt's own styles have no icon for it.
    if (pixmap == QStyle::StandardPixmap(SP_MarkElement)) {
        return checkMark(palette);
    }
    const QStyle* style = widget ? widget->style() : QApplication::style();
    return style->standardIcon(pixmap, nullptr, widget);
}

} // namespace Widget
} // namespace Zarn
