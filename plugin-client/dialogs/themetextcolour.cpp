// themeTextColour: the theme rule and the widgets that follow it.
#include "themetextcolour.h"

#include "zarn/widget/yvapplicationhelper.h"

#include <QWidget>

using Zarn::Gui::YvGuiApplicationHelper;
using Zarn::Widget::YvApplicationHelper;

namespace {

// Gives a widget the text colour of the current theme: one pass when the widget is registered and
// another on each theme-change signal.
void applyThemeTextColour(QWidget* widget)
{
    // Changing a copy of the widget's own palette leaves its other colour roles as they were.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, themeTextColour());
    widget->setPalette(palette);
}

} // namespace

QColor themeTextColour()
{
    return YvApplicationHelper::instance()->themeType() == YvGuiApplicationHelper::DarkType ? QColor(192, 198, 212)
                                                                                            : QColor(0, 26, 46);
}

void followThemeTextColour(QWidget* widget)
{
    applyThemeTextColour(widget);
    // With widget as the connection's context object, destroying it drops the connection, so the
    // lambda never runs on a dead pointer.
    QObject::connect(YvApplicationHelper::instance(), &YvGuiApplicationHelper::themeTypeChanged, widget,
                     [widget] { applyThemeTextColour(widget); });
}
