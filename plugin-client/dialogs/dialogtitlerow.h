// The self-made title row of the client's frameless dialogs: icon, title and a close button.
#pragma once

#include <QSize>
#include <QString>

class QDialog;
class QFont;
class QVBoxLayout;
class QWidget;

namespace Zarn {
namespace Widget {
class YvLabel;
class YvWindowCloseButton;
} // namespace Widget
} // namespace Zarn

struct DialogTitleRow
{
    QVBoxLayout* mainLayout;
    QWidget* bar;
    Zarn::Widget::YvLabel* iconLabel;
    Zarn::Widget::YvLabel* titleLabel;
    Zarn::Widget::YvWindowCloseButton* closeButton;
};

struct DialogTitleLook
{
    // A picture of the client's resources, shown at 32 x 32.
    QString iconPath;
    int gapAfterIcon;
    QSize closeIconSize;
};

// Gives dialog its main layout (vertical, spacing 0, margins 0, 0, 0, 10), headed by a 50 px bar with spacing 10,
// the icon, the gap, the title label (font, 20 px high, left-aligned, plain text, theme colour, object name
// "titleLabel") and the close button, which closes the dialog.
DialogTitleRow addDialogTitleRow(QDialog* dialog, const DialogTitleLook& look, const QFont& font);
