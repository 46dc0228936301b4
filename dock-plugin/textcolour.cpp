// blackAt, setTextColour, faintLine: palette colours of the dock's labels and lines.
#include "textcolour.h"

#include "zarn/widget/yvhorizontalline.h"

QColor blackAt(qreal opacity)
{
    return QColor::fromRgbF(0, 0, 0, opacity);
}

void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

// The line is its filled background: the frame's own stroke would draw in the text colour.
Zarn::Widget::YvHorizontalLine* faintLine(QWidget* parent)
{
    auto* line = new Zarn::Widget::YvHorizontalLine(parent);
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, blackAt(0.1));
    line->setPalette(palette);
    line->setAutoFillBackground(true);
    return line;
}
