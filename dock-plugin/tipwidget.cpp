// TipWidget: a frameless, translucent tool window of fixed size.
#include "tipwidget.h"

TipWidget::TipWidget(QWidget* parent) : QWidget(parent)
{
    setFixedSize(368, 315);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
}
