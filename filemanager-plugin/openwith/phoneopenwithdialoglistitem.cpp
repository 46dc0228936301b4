// PhoneOpenWithDialogListItem: the row's widgets, its hover fill and its tick.
#include "phoneopenwithdialoglistitem.h"

#include "elidedlabel.h"
#include "mimeicon.h"
#include "sharppixmap.h"

#include "zarn/widget/yviconbutton.h"
#include "zarn/widget/yvlabel.h"
#include "zarn/widget/yvstyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {
// Lays out a tick, an icon and a name in one row and paints a faint rounded fill while the pointer
// is over it. The row does not act on clicks itself: its tick changes through setChecked alone.
// The icon's size follows the row's height, so the pixmap is rendered again on every resize.
constexpr int kTickEdge = 10;
constexpr int kIconInset = 20;
constexpr int kHoverRadius = 6;
constexpr int kHoverAlpha = 12;
} // namespace

PhoneOpenWithDialogListItem::PhoneOpenWithDialogListItem(const QIcon& icon, const QString& text, QWidget* parent)
    : QWidget(parent), m_icon(icon.isNull() ? applicationIcon(QStringLiteral("application-x-desktop")) : icon),
      m_tickButton(new Zarn::Widget::YvIconButton(this)), m_iconLabel(new QLabel(this)),
      m_textLabel(new Zarn::Widget::YvLabel(this))
{
    setMouseTracking(true);
    m_tickButton->setFixedSize(kTickEdge, kTickEdge);
    m_tickButton->setIconSize(QSize(kTickEdge, kTickEdge));
    m_tickButton->setFlat(true);
    // A press on the tick is a press on the row, which ticks it.
    m_tickButton->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_tickButton->setFocusPolicy(Qt::NoFocus);
    m_iconLabel->setAlignment(Qt::AlignCenter);
    // Names come from installed desktop entries.
    showElided(m_textLabel, text);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(5, 0, 5, 0);
    layout->addWidget(m_tickButton);
    layout->addWidget(m_iconLabel);
    layout->addWidget(m_textLabel, 1);
}

void PhoneOpenWithDialogListItem::setChecked(bool checked)
{
    m_checked = checked;
    // Unticked, the button keeps its fixed size with an empty icon, so the names of ticked and
    // unticked rows stay aligned.
    m_tickButton->setIcon(checked ? Zarn::Widget::YvStyle::standardIcon(
                                        QStyle::StandardPixmap(Zarn::Widget::YvStyle::SP_MarkElement), this)
                                  : QIcon());
}

QString PhoneOpenWithDialogListItem::text() const
{
    return m_textLabel->text();
}

void PhoneOpenWithDialogListItem::enterEvent(QEvent* event)
{
    QWidget::enterEvent(event);
    // paintEvent reads the hover state only while painting, so entering and leaving must each
    // request a repaint or the fill would lag behind the pointer.
    update();
}

void PhoneOpenWithDialogListItem::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    update();
}

void PhoneOpenWithDialogListItem::paintEvent(QPaintEvent*)
{
    if (!underMouse()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, kHoverAlpha));
    painter.drawRoundedRect(rect(), kHoverRadius, kHoverRadius);
}

void PhoneOpenWithDialogListItem::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A row 48 high gets an icon of 28; at 20 or less the edge is 0, not negative. Being smaller
    // than the row, the fixed icon size cannot push the row's height up.
    const int edge = qMax(0, height() - kIconInset);
    m_iconLabel->setFixedSize(edge, edge);
    m_iconLabel->setPixmap(SharpPixmap::fromIcon(m_icon, QSize(edge, edge), m_iconLabel->devicePixelRatioF()));
}
