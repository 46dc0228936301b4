// YvVerticalLine: a plain vertical frame line.
#include "zarn/widget/yvverticalline.h"

namespace Zarn {
namespace Widget {

YvVerticalLine::YvVerticalLine(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::VLine);
    setFrameShadow(QFrame::Plain);
}

} // namespace Widget
} // namespace Zarn
