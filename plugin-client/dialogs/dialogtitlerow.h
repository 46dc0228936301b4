// The self-made title row of the client's frameless dialogs: icon, title and a close button.
#pragma once

#include <QSize>
#include <QString>

#include <tuple>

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

// The main layout, the bar, the icon label, the title label and the close button, for std::tie.
using DialogTitleRow = std::tuple<QVBoxLayout*, QWidget*, Zarn::Widget::YvLabel*, Zarn::Widget::YvLabel*,
                                  Zarn::Widget::YvWindowCloseButton*>;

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
// The same row with leading, a widget that the caller made and sized (a spinner, say), in the icon's place, left
// aligned and vertically centred; look.iconPath is not read and the row's icon label is null.
DialogTitleRow addDialogTitleRow(QDialog* dialog, QWidget* leading, const DialogTitleLook& look, const QFont& font);
