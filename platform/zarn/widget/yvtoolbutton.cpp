// YvToolButton: a flat tool button.
#include "zarn/widget/yvtoolbutton.h"

namespace Zarn {
namespace Widget {

YvToolButton::YvToolButton(QWidget* parent) : QToolButton(parent)
{
    setAutoRaise(true);
}

} // namespace Widget
} // namespace Zarn
