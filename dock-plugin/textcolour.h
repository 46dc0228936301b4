// Fixed colours of the dock's dialogs: label texts and divider lines.
#pragma once

#include <QColor>

class QWidget;

namespace Zarn {
namespace Widget {
class YvHorizontalLine;
} // namespace Widget
} // namespace Zarn

// Black at the given opacity (0 to 1).
QColor blackAt(qreal opacity);
// Sets widget's window-text colour in every colour group.
void setTextColour(QWidget* widget, const QColor& colour);
// A divider line, 1 px high, filled with black at 10 % opacity.
Zarn::Widget::YvHorizontalLine* faintLine(QWidget* parent);
