// The toolkit's link button: its text drawn as a link, without a button frame.
#pragma once

#include <QAbstractButton>

namespace Zarn {
namespace Widget {

class YvCommandLinkButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit YvCommandLinkButton(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace Widget
} // namespace Zarn
