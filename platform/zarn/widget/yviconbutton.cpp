// YvIconButton: a flat push button without text.
#include "zarn/widget/yviconbutton.h"

namespace Zarn {
namespace Widget {

YvIconButton::YvIconButton(QWidget* parent) : YvIconButton(QIcon(), parent) {}

YvIconButton::YvIconButton(const QIcon& icon, QWidget* parent) : QPushButton(icon, QString(), parent)
{
    setFlat(true);
}

} // namespace Widget
} // namespace Zarn
