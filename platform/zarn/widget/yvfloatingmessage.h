// The toolkit's floating message: icon, text and an optional widget shown over a page; a transient one hides
// itself after its duration, a resident one has a close button.
#pragma once

#include <QFrame>
#include <QIcon>
#include <QTimer>

class QHBoxLayout;

namespace Zarn {
namespace Widget {

class YvLabel;
class YvWindowCloseButton;

class YvFloatingMessage : public QFrame
{
    Q_OBJECT

public:
    enum MessageType
    {
        TransientType,
        ResidentType
    };

    explicit YvFloatingMessage(MessageType type = TransientType, QWidget* parent = nullptr);

    MessageType messageType() const { return m_type; }
    void setIcon(const QIcon& icon);
    void setMessage(const QString& message);
    QString message() const;
    // Placed after the text; the message takes ownership.
    void setWidget(QWidget* widget);
    // How long a transient message stays shown, in milliseconds (4000 at construction).
    void setDuration(int msec);

signals:
    void closeButtonClicked();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    MessageType m_type;
    YvLabel* m_iconLabel;
    YvLabel* m_messageLabel;
    QHBoxLayout* m_layout;
    QTimer m_hideTimer;
};

} // namespace Widget
} // namespace Zarn
