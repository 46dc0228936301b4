// TipWidget: a frameless, translucent tool window: a white note with an arrow, its title, rule and picture.
#include "tipwidget.h"

#include "discoveryrulespicture.h"
#include "sharppixmap.h"
#include "utils.h"

#include "zarn/widget/yvlabel.h"
#include "zarn/widget/yvwindowclosebutton.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

using Zarn::Widget::YvLabel;

namespace {

constexpr int kWidth = 368;
constexpr int kHeight = 315;
// The strip of the window left to the arrow. The note's body takes the rest: 356 px of the width
// with ArrowLeft, 303 px of the height with ArrowDown.
constexpr int kArrowDepth = 12;
constexpr int kRadius = 20;

// widget over a stretch, in a column with the given margins.
QVBoxLayout* topOfColumn(QWidget* widget, const QMargins& margins)
{
    // Made without a parent; the layout it is added to takes it over.
    auto* column = new QVBoxLayout;
    column->setContentsMargins(margins);
    column->addWidget(widget);
    column->addStretch();
    return column;
}

QHBoxLayout* centredRow(QWidget* widget)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    row->addWidget(widget);
    row->addStretch();
    return row;
}

} // namespace

TipWidget::TipWidget(QWidget* parent) : QWidget(parent)
{
    setFixedSize(kWidth, kHeight);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    // Leaves what paintEvent() does not fill see-through: the rounded corners and the strip on
    // both sides of the arrow.
    setAttribute(Qt::WA_TranslucentBackground);

    auto* warning = new YvLabel(this);
    warning->setFixedSize(32, 32);
    warning->setScaledContents(true);
    warning->setPixmap(
        SharpPixmap::fromFile(QStringLiteral(":/images/warning.svg"), warning->size(), warning->devicePixelRatioF()));

    auto* title = new YvLabel(tr("Note"), this);
    title->setFixedSize(200, 24);
    title->setAlignment(Qt::AlignCenter);
    title->setFont(Utils::getFont(16, QFont::DemiBold));

    auto* close = new Zarn::Widget::YvWindowCloseButton(this);
    close->setObjectName(QStringLiteral("tipCloseButton"));
    // Keeps the button from taking the keyboard focus when the note opens.
    close->setFocusPolicy(Qt::NoFocus);
    close->setIconSize(QSize(50, 50));
    connect(close, &QAbstractButton::clicked, this, &QWidget::close);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    // The three columns hold their widgets at the top, each at its own depth: the warning 8 px
    // down, the title 24 px and the close button at the very edge.
    top->addLayout(topOfColumn(warning, QMargins(8, 8, 0, 0)));
    top->addStretch();
    top->addLayout(topOfColumn(title, QMargins(0, 24, 0, 0)));
    top->addStretch();
    top->addLayout(topOfColumn(close, QMargins()));

    auto* rule = new YvLabel(tr("Set the rules in \"Discovery settings\""), this);
    rule->setFixedSize(320, 21);
    rule->setAlignment(Qt::AlignCenter);
    rule->setFont(Utils::fontForText(Utils::getFont(14, QFont::Normal), rule->text()));

    auto* picture = new DiscoveryRulesPicture(this);
    picture->setObjectName(QStringLiteral("rulesPicture"));

    // The layout is the window's own and is kept as a member, because setArrow() changes its
    // margins later.
    m_layout = new QVBoxLayout(this);
    m_layout->setSpacing(0);
    m_layout->addLayout(top);
    m_layout->addLayout(centredRow(rule));
    m_layout->addSpacing(6);
    m_layout->addLayout(centredRow(picture));
    // Comes last, since setArrow() works on m_layout. A ratio of exactly 1 gives ArrowDown.
    setArrow(devicePixelRatioF() > 1 ? ArrowLeft : ArrowDown);
}

void TipWidget::setArrow(Arrow arrow)
{
    m_arrow = arrow;
    // With ArrowLeft the content moves 10 px to the right, as the arrow's strip is on that side;
    // the bottom margin is the same in both forms.
    m_layout->setContentsMargins(arrow == ArrowLeft ? 10 : 0, 0, 0, 34);
    update();
}

TipWidget::Arrow TipWidget::arrow() const
{
    return m_arrow;
}

void TipWidget::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // Pen and brush share one colour, so no outline shows where the arrow meets the body.
    painter.setPen(Qt::white);
    painter.setBrush(Qt::white);
    if (m_arrow == ArrowLeft) {
        painter.drawRoundedRect(QRect(kArrowDepth, 0, kWidth - kArrowDepth, kHeight), kRadius, kRadius);
        // The base lies on the body's left edge at x = 12, from y = 30 to 50, and the tip touches
        // the window's edge at (0, 40).
        painter.drawPolygon(QPolygon({QPoint(12, 30), QPoint(12, 50), QPoint(0, 40)}));
    } else {
        const int h = height();
        painter.drawRoundedRect(QRect(0, 0, kWidth, kHeight - kArrowDepth), kRadius, kRadius);
        // At the fixed height of 315 the base lies at y = 303, where the body ends, and the tip at
        // (306, 315). The 12 here and above has to follow kArrowDepth.
        painter.drawPolygon(QPolygon({QPoint(295, h - 12), QPoint(317, h - 12), QPoint(306, h)}));
    }
}
