// RelayBaseWidget: the frame of the pop-ups that show what the phone pushed (text, picture, document): an
// always-on-top window with the phone icon, a title and a close button, that a close only hides and that keeps
// its position in "plugin-config.conf" under its own group.
#pragma once

#include "zarn/widget/yvabstractdialog.h"

#include <QFont>

class QVBoxLayout;
class WindowPositionMemory;

namespace Zarn {
namespace Widget {
class YvLabel;
class YvSuggestButton;
class YvWindowCloseButton;
} // namespace Widget
} // namespace Zarn

class RelayBaseWidget : public Zarn::Widget::YvAbstractDialog
{
    Q_OBJECT

public:
    // Writes "<group>/x" and "<group>/y" at once when "plugin-config.conf" exists.
    void setConfigContext(const QString& x, const QString& y);

protected:
    // positionGroup: the window's group of keys in "plugin-config.conf".
    RelayBaseWidget(const QString& positionGroup, QWidget* parent);

    // Only hides the window, reporting no result; the position memory writes the position.
    void closeEvent(QCloseEvent* event) override;

    // A "View Location" button: common font, 220 x 36.
    Zarn::Widget::YvSuggestButton* makeLocationButton(const QString& text);
    // Asks the file manager to show path; nothing for an empty path.
    static void showLocation(const QString& path);

    QVBoxLayout* m_mainLayout = nullptr;
    // Empty unless the window names itself.
    Zarn::Widget::YvLabel* m_titleLabel = nullptr;
    // Every text of the window: the third family of application font 0, 14 px, normal weight.
    QFont m_font;

private:
    void initUITitle();

    QWidget* m_titleBar = nullptr;
    Zarn::Widget::YvLabel* m_iconLabel = nullptr;
    Zarn::Widget::YvWindowCloseButton* m_closeBtn = nullptr;
    WindowPositionMemory* m_position;
};
