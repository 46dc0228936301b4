// MyLabel: left presses become sig_mouseLeftPress; the label's own press handling is not run.
#include "mylabel.h"

#include <QMouseEvent>

MyLabel::MyLabel(QWidget* parent) : QLabel(parent) {}

void MyLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        emit sig_mouseLeftPress();
    }
}
