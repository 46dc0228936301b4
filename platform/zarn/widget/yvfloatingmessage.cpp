// YvFloatingMessage: a framed row of icon, text and widget, hidden by its timer or its close button.
#include "zarn/widget/yvfloatingmessage.h"

#include "zarn/widget/iconpixmap_p.h"
#include "zarn/widget/yvlabel.h"
#include "zarn/widget/yvwindowclosebutton.h"

#include <QHBoxLayout>

namespace Zarn {
namespace Widget {

namespace {
// Builds a row whose parts the setters later fill, and ties the message's lifetime on screen to
// its show and hide events. The shared timer is started by showing a transient message and stopped
// by hiding, so each appearance gets a full duration.
constexpr int kIconEdge = 20;
} // namespace

YvFloatingMessage::YvFloatingMessage(MessageType type, QWidget* parent)
    : QFrame(parent), m_type(type), m_iconLabel(new YvLabel(this)), m_messageLabel(new YvLabel(this)),
      m_layout(new QHBoxLayout(this))
{
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    m_iconLabel->setFixedSize(kIconEdge, kIconEdge);
    m_iconLabel->hide();
    m_messageLabel->setTextFormat(Qt::PlainText);
    m_layout->setContentsMargins(10, 6, 10, 6);
    m_layout->addWidget(m_iconLabel);
    m_layout->addWidget(m_messageLabel, 1);

    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(4000);
    connect(&m_hideTimer, &QTimer::timeout, this, &QWidget::hide);

    if (type == ResidentType) {
        auto* closeButton = new YvWindowCloseButton(this);
        closeButton->setIconSize(QSize(kIconEdge, kIconEdge));
        // The signal goes out last, when the message is already hidden.
        connect(closeButton, &QAbstractButton::clicked, this, [this] {
            hide();
            emit closeButtonClicked();
        });
        m_layout->addWidget(closeButton);
    }
}

void YvFloatingMessage::setIcon(const QIcon& icon)
{
    m_iconLabel->setPixmap(Internal::iconPixmap(icon, QSize(kIconEdge, kIconEdge), m_iconLabel));
    // A hidden label takes no room in the row, so a null icon leaves no gap.
    m_iconLabel->setVisible(!icon.isNull());
}

void YvFloatingMessage::setMessage(const QString& message)
{
    m_messageLabel->setText(message);
    adjustSize();
}

QString YvFloatingMessage::message() const
{
    return m_messageLabel->text();
}

void YvFloatingMessage::setWidget(QWidget* widget)
{
    // Goes directly after the text and so before a resident message's close button; a second
    // widget lands in front of the first.
    m_layout->insertWidget(m_layout->indexOf(m_messageLabel) + 1, widget);
    adjustSize();
}

void YvFloatingMessage::setDuration(int msec)
{
    // On a running timer, Qt restarts the countdown with the new interval.
    m_hideTimer.setInterval(msec);
}

void YvFloatingMessage::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    if (m_type == TransientType) {
        m_hideTimer.start();
    }
}

void YvFloatingMessage::hideEvent(QHideEvent* event)
{
    // However the message was hidden, no old timeout may cut its next appearance short.
    m_hideTimer.stop();
    QFrame::hideEvent(event);
}

} // namespace Widget
} // namespace Zarn
