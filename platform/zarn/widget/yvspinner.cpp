// YvSpinner: twelve dots, the brightest one advancing on each timer tick.
#include "zarn/widget/yvspinner.h"

#include <QPainter>

namespace Zarn {
namespace Widget {

namespace {
// A timer advances m_step around the ring and requests a repaint, and painting derives each dot's
// opacity from that step alone. Twelve ticks of 80 ms make a turn of 960 ms; stopping keeps the
// step, so a restart goes on from there.
constexpr int kDots = 12;
constexpr int kTickMs = 80;
} // namespace

YvSpinner::YvSpinner(QWidget* parent) : QWidget(parent)
{
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % kDots;
        update();
    });
}

void YvSpinner::start()
{
    m_timer.start();
}

void YvSpinner::stop()
{
    m_timer.stop();
}

QSize YvSpinner::sizeHint() const
{
    return QSize(32, 32);
}

void YvSpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal edge = qMin(width(), height());
    const qreal dot = edge / 8;
    painter.translate(width() / 2.0, height() / 2.0);
    painter.setPen(Qt::NoPen);
    QColor color = palette().color(QPalette::Highlight);
    for (int i = 0; i < kDots; ++i) {
        // Adding kDots keeps the remainder from going negative: step 2 and dot 5 give age 9 and
        // opacity 0.25. The oldest dot, age 11, still shows at 1/12.
        const int age = (m_step - i + kDots) % kDots;
        color.setAlphaF(1.0 - age / qreal(kDots));
        painter.setBrush(color);
        painter.drawEllipse(QPointF(0, -edge / 2 + dot), dot / 2, dot / 2);
        painter.rotate(360.0 / kDots);
    }
}

} // namespace Widget
} // namespace Zarn
