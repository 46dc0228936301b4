// Fixed text colours of the dock's dialogs.
#pragma once

#include <QColor>

class QWidget;

// Black at the given opacity (0 to 1).
QColor blackAt(qreal opacity);
// Sets widget's window-text colour in every colour group.
void setTextColour(QWidget* widget, const QColor& colour);
