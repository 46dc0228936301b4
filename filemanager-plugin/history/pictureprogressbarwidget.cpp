// PictureProgressBarWidget: a dimmed picture with a gray ring and a white arc clockwise from the top.
#include "pictureprogressbarwidget.h"

#include <QPainter>
#include <QPen>

namespace {

constexpr int kRingBox = 36;
// QPainter::drawArc takes its angles in sixteenths of a degree, so a whole turn is 5760 and the
// top of the ring, 90 degrees, is 1440.
constexpr int kFullCircle = 360 * 16;
constexpr int kTop = 90 * 16;

} // namespace

PictureProgressBarWidget::PictureProgressBarWidget(QWidget* parent)
    : QWidget(parent), m_pen(new QPen(Qt::gray, 5.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin))
{
}

PictureProgressBarWidget::~PictureProgressBarWidget()
{
    delete m_pen;
}

void PictureProgressBarWidget::setProgressBarWidgetSize(int w, int h)
{
    setFixedSize(w, h);
}

void PictureProgressBarWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.save();
    painter.setBrush(QColor(0, 0, 0, 128));
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    painter.drawRoundRect(QRect(0, 0, width(), height()), 8, 8);
    QT_WARNING_POP
    painter.restore();
    // Both arcs are drawn in a box at (0, 0), so the origin moves to where that box sits centred:
    // a widget of 100 x 80 puts it at (32, 22).
    painter.translate(width() / 2 - kRingBox / 2, height() / 2 - kRingBox / 2);
    drawGrayCircle(&painter);
    drawWhiteCircle(&painter);
}

void PictureProgressBarWidget::drawGrayCircle(QPainter* painter)
{
    painter->save();
    // Both arcs share one pen, so each sets its colour before it draws.
    m_pen->setColor(Qt::gray);
    painter->setPen(*m_pen);
    painter->drawArc(QRect(0, 0, kRingBox, kRingBox), 0, kFullCircle);
    painter->restore();
}

void PictureProgressBarWidget::drawWhiteCircle(QPainter* painter)
{
    painter->save();
    m_pen->setColor(Qt::white);
    painter->setPen(*m_pen);
    // The fields are doubles, so the share keeps its fraction; the two bounds must differ. At 25
    // of 0 to 100 it is 0.25 and the span is -1440, a quarter turn: a negative span runs
    // clockwise.
    const double share = (m_value - m_minimum) / (m_maximum - m_minimum);
    painter->drawArc(QRect(0, 0, kRingBox, kRingBox), kTop, int(-(share * 360.0) * 16.0));
    painter->restore();
}
