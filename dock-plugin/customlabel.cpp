// CustomLabel: a blue label that signals the pointer's entering and leaving.
#include "customlabel.h"

CustomLabel::CustomLabel(QWidget* parent) : YvLabel(parent)
{
    QPalette palette = this->palette();
    // A palette keeps a separate colour for each group. Setting only the active one would lose the
    // blue when the window is inactive or the label disabled.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::WindowText, QColor(QStringLiteral("#0080FF")));
    }
    setPalette(palette);
}

void CustomLabel::enterEvent(QEvent* event)
{
    // The base class handles the event before any receiver of the signal runs.
    YvLabel::enterEvent(event);
    emit sigShowTipWidget();
}

void CustomLabel::leaveEvent(QEvent* event)
{
    YvLabel::leaveEvent(event);
    emit sigCloseTipWidget();
}
