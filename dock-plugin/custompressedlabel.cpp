// CustomPressedLabel: sigClicked on a press of any button.
#include "custompressedlabel.h"

CustomPressedLabel::CustomPressedLabel(QWidget* parent) : YvLabel(parent) {}

void CustomPressedLabel::mousePressEvent(QMouseEvent*)
{
    emit sigClicked();
}
