// The toolkit's on/off switch.
#pragma once

#include <QAbstractButton>

namespace Zarn {
namespace Widget {

class YvSwitchButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit YvSwitchButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;

signals:
    void checkedChanged(bool checked);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace Widget
} // namespace Zarn
