// MyLabel: left presses become sig_mouseLeftPress.
#include "mylabel.h"

#include <QMouseEvent>

MyLabel::MyLabel(QWidget* parent) : QLabel(parent) {}

void MyLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        emit sig_mouseLeftPress();
    }
    QLabel::mousePressEvent(event);
}
