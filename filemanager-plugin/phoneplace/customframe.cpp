// CustomFrame: a white rectangle with corners of 8 px over the whole widget.
#include "customframe.h"

#include <QPainter>

CustomFrame::CustomFrame(QWidget* parent) : QFrame(parent) {}

void CustomFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::white);
    painter.setBrush(QBrush(Qt::white, Qt::SolidPattern));
    painter.drawRoundedRect(QRect(0, 0, width(), height()), 8, 8);
}
