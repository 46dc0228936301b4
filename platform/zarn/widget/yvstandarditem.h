// The toolkit's item model entry, base of the host file manager's side-bar items.
#pragma once

#include <QStandardItem>

namespace Zarn {
namespace Widget {

class YvStandardItem : public QStandardItem
{
public:
    YvStandardItem() = default;
    explicit YvStandardItem(const QString& text);
    YvStandardItem(const QIcon& icon, const QString& text);
};

} // namespace Widget
} // namespace Zarn
