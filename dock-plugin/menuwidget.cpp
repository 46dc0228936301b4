// MenuWidget: layout of a menu row and its hover painting.
#include "menuwidget.h"

#include "custompointlabel.h"
#include "sharppixmap.h"
#include "utils.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyleOption>
#include <QVBoxLayout>

namespace {

// Lays out one menu row as three cells, icon, text and dot, each in a vertical box with its own
// margins, and repaints it as the pointer comes and goes. The enter and leave handlers both go
// through setHover, which stores the flag, switches the text's colour role and asks for a repaint.
// paintEvent then reads the flag to decide on the highlight, so text and background change
// together.
QVBoxLayout* boxAround(QWidget* widget, const QMargins& margins)
{
    auto* box = new QVBoxLayout;
    box->setContentsMargins(margins);
    box->addWidget(widget);
    return box;
}

} // namespace

MenuWidget::MenuWidget(const QIcon& icon, const QString& text, bool showPoint, QWidget* parent)
    : QWidget(parent), m_text(text), m_iconLabel(new QLabel(this)), m_textLabel(new QLabel(this)),
      m_pointLabel(showPoint ? new CustomPointLabel(this) : new QLabel(this))
{
    // The icon cell needs 5 + 24 + 5 = 34 px of height and the text cell 6 + 20 + 8 = 34; the
    // dot's cell, 12 + 8 + 13 = 33, fits within that.
    setMinimumSize(164, 34);

    m_iconLabel->setFixedSize(24, 24);
    m_iconLabel->setScaledContents(true);
    m_iconLabel->setPixmap(SharpPixmap::fromIcon(icon, m_iconLabel->size(), m_iconLabel->devicePixelRatioF()));

    const QFont font = Utils::getFont(14, QFont::Normal);
    m_textLabel->setTextFormat(Qt::PlainText);
    m_textLabel->setText(text);
    m_textLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_textLabel->setFont(font);
    // Measured in the font the label was just given, so the label's minimum width holds the whole
    // text.
    m_textLabel->setMinimumSize(QFontMetrics(font).horizontalAdvance(text), 20);
    m_textLabel->setForegroundRole(QPalette::ToolTipText);

    // Without a dot an empty label keeps the same 8 px, so the rows of a menu line up either way.
    m_pointLabel->setFixedSize(8, 8);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 13, 0);
    row->addLayout(boxAround(m_iconLabel, QMargins(0, 5, 0, 5)));
    row->addLayout(boxAround(m_textLabel, QMargins(0, 6, 0, 8)));
    row->addLayout(boxAround(m_pointLabel, QMargins(0, 12, 0, 13)));
}

void MenuWidget::enterEvent(QEvent* event)
{
    setHover(true);
    QWidget::enterEvent(event);
}

void MenuWidget::leaveEvent(QEvent* event)
{
    setHover(false);
    QWidget::leaveEvent(event);
}

void MenuWidget::setHover(bool hover)
{
    m_hover = hover;
    m_textLabel->setForegroundRole(hover ? QPalette::Base : QPalette::ToolTipText);
    update();
}

void MenuWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_hover) {
        // Child labels are painted after their parent, so the fill stays behind icon and text.
        painter.fillRect(rect(), QApplication::palette().color(QPalette::Highlight));
    }
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
