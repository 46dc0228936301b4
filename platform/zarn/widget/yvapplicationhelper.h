// The widget layer's access to the toolkit's theme helper and palettes.
#pragma once

#include "zarn/gui/yvguiapplicationhelper.h"
#include "zarn/gui/yvpalette.h"

class QWidget;

namespace Zarn {
namespace Widget {

class YvApplicationHelper
{
public:
    static Gui::YvGuiApplicationHelper* instance();
    // The widget's palette (the application's for none) with the colour types of the current theme.
    static Gui::YvPalette palette(const QWidget* widget);
};

} // namespace Widget
} // namespace Zarn
