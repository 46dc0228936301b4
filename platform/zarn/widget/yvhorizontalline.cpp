// YvHorizontalLine: a plain horizontal frame line.
#include "zarn/widget/yvhorizontalline.h"

namespace Zarn {
namespace Widget {

YvHorizontalLine::YvHorizontalLine(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::HLine);
    setFrameShadow(QFrame::Plain);
}

} // namespace Widget
} // namespace Zarn
