// CustomPointLabel: a 7-pixel dot in "#23C400", drawn without antialiasing.
#include "custompointlabel.h"

#include <QPainter>

void CustomPointLabel::paintEvent(QPaintEvent*)
{
    const QColor green(QStringLiteral("#23C400"));
    QPainter painter(this);
    painter.setPen(green);
    painter.setBrush(green);
    painter.drawEllipse(QRect(QPoint(0, 0), QPoint(6, 6)));
}
