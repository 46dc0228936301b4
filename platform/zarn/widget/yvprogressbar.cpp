// YvProgressBar: a progress bar without its percentage text.
#include "zarn/widget/yvprogressbar.h"

namespace Zarn {
namespace Widget {

YvProgressBar::YvProgressBar(QWidget* parent) : QProgressBar(parent)
{
    setTextVisible(false);
}

} // namespace Widget
} // namespace Zarn
