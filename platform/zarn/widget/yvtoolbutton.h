// The toolkit's tool button.
#pragma once

#include <QToolButton>

namespace Zarn {
namespace Widget {

class YvToolButton : public QToolButton
{
    Q_OBJECT

public:
    explicit YvToolButton(QWidget* parent = nullptr);
};

} // namespace Widget
} // namespace Zarn
