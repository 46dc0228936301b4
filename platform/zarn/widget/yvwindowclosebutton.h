// The toolkit's close button of a self-made title row; its icon size is the button's size.
#pragma once

#include <QAbstractButton>

namespace Zarn {
namespace Widget {

class YvWindowCloseButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit YvWindowCloseButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace Widget
} // namespace Zarn
