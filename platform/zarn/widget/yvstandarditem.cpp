// YvStandardItem: a QStandardItem under the toolkit's name.
#include "zarn/widget/yvstandarditem.h"

namespace Zarn {
namespace Widget {

YvStandardItem::YvStandardItem(const QString& text) : QStandardItem(text) {}

YvStandardItem::YvStandardItem(const QIcon& icon, const QString& text) : QStandardItem(icon, text) {}

} // namespace Widget
} // namespace Zarn
