// PointLabel: a filled white circle in its top-left 4 × 4 px, drawn without antialiasing.
#include "pointlabel.h"

#include <QPainter>

PointLabel::PointLabel(QWidget* parent) : YvLabel(parent)
{
    setFixedSize(5, 5);
}

void PointLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(Qt::white);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRect(0, 0, 4, 4));
}
