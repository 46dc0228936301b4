// The toolkit's icon button: a flat button that shows only its icon.
#pragma once

#include <QPushButton>

namespace Zarn {
namespace Widget {

class YvIconButton : public QPushButton
{
    Q_OBJECT

public:
    explicit YvIconButton(QWidget* parent = nullptr);
    explicit YvIconButton(const QIcon& icon, QWidget* parent = nullptr);
};

} // namespace Widget
} // namespace Zarn
