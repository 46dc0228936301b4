// blackAt, setTextColour: palette colours of the dock's labels.
#include "textcolour.h"

#include <QWidget>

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
