// YvFileDialog: Qt's own file dialog, the same on every platform.
#include "zarn/widget/yvfiledialog.h"

namespace Zarn {
namespace Widget {

YvFileDialog::YvFileDialog(QWidget* parent, const QString& caption, const QString& directory, const QString& filter)
    : QFileDialog(parent, caption, directory, filter)
{
    setOption(QFileDialog::DontUseNativeDialog);
}

} // namespace Widget
} // namespace Zarn
