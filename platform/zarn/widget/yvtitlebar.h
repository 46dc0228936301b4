// The toolkit's title bar: icon, centred title and a close button that closes the bar's window.
#pragma once

#include <QFrame>
#include <QIcon>

namespace Zarn {
namespace Widget {

class YvLabel;
class YvWindowCloseButton;

class YvTitlebar : public QFrame
{
    Q_OBJECT

public:
    explicit YvTitlebar(QWidget* parent = nullptr);

    void setIcon(const QIcon& icon);
    // Shown as plain text.
    void setTitle(const QString& title);
    QString title() const;
    YvWindowCloseButton* closeButton() const { return m_closeButton; }

private:
    YvLabel* m_iconLabel;
    YvLabel* m_titleLabel;
    YvWindowCloseButton* m_closeButton;
};

} // namespace Widget
} // namespace Zarn
