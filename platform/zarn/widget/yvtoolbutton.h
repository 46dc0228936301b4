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

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace Widget
} // namespace Zarn
