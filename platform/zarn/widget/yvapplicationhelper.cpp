// YvApplicationHelper: the theme helper and the themed palette of a widget.
#include "zarn/widget/yvapplicationhelper.h"

#include <QApplication>
#include <QWidget>

namespace Zarn {
namespace Widget {

Gui::YvGuiApplicationHelper* YvApplicationHelper::instance()
{
    return Gui::YvGuiApplicationHelper::instance();
}

Gui::YvPalette YvApplicationHelper::palette(const QWidget* widget)
{
    return instance()->applicationPalette(widget ? widget->palette() : QApplication::palette());
}

} // namespace Widget
} // namespace Zarn
