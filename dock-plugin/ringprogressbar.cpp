// RingProgressBar: the device icon and the progress ring of a device row.
#include "ringprogressbar.h"

#include "sharppixmap.h"

#include <QPainter>

namespace {

constexpr int kRingRadius = 20;
constexpr qreal kRingWidth = 3.0;
// QPainter measures arcs in sixteenths of a degree, so a full circle is 5760.
constexpr int kFullCircle = 360 * 16;
// Angle 0 lies at three o'clock and positive angles run counter-clockwise, which puts the top at
// 1440.
constexpr int kTwelveOClock = 90 * 16;

QPen ringPen(const QColor& colour)
{
    return QPen(colour, kRingWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

} // namespace

RingProgressBar::RingProgressBar(const QString& iconName, QWidget* parent) : QWidget(parent), m_iconName(iconName) {}

// The highest value goes back to 0 together with the shown one; otherwise the next
// setCurrentValue() would bring the old offer's progress back.
void RingProgressBar::reset()
{
    m_value = 0;
    m_maxReached = 0;
    m_isSending = false;
    update();
}

void RingProgressBar::setSendStatus(bool sending)
{
    m_isSending = sending;
    update();
}

void RingProgressBar::setCurrentValue(int value)
{
    // After 40, a 30 leaves the ring at 40, and so does a 120.
    if (value <= m_maxValue && value > m_maxReached) {
        m_maxReached = value;
    }
    m_value = m_maxReached;
    update();
}

void RingProgressBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing);
    const qreal ratio = devicePixelRatioF();

    const QPixmap icon =
        SharpPixmap::fromFile(QStringLiteral(":/images/%1_%2.svg")
                                  .arg(m_iconName, m_isSending ? QStringLiteral("light") : QStringLiteral("dark")),
                              QSize(), ratio);
    // The pixmap's size is in device pixels; dividing by its ratio gives the size it takes in the
    // widget's coordinates.
    const QSizeF shown = QSizeF(icon.size()) / icon.devicePixelRatioF();
    painter.drawPixmap(QPointF(width() / 2.0 - shown.width() / 2.0 - 5 / ratio, height() / 2.0 - shown.height() / 2.0),
                       icon);
    if (!m_isSending) {
        return;
    }
    // Worked out at each paint from the current size and ratio; ringSquare() reads these fields,
    // so they have to be set before either arc is drawn.
    m_radius = kRingRadius;
    m_centerX = (width() - 1) / 2 - 4 / ratio;
    m_centerY = (height() - 1) / 2 + 1 / ratio;
    painter.setPen(ringPen(QColor(0, 0, 0, int(255 * 0.08))));
    painter.drawArc(ringSquare(), 0, kFullCircle);
    paintValue(painter);
}

void RingProgressBar::paintValue(QPainter& painter)
{
    painter.setPen(ringPen(QColor(QStringLiteral("#0080FF"))));
    // The limits are doubles, so the division keeps its fraction: 25 gives 0.25 * 5760 = 1440, a
    // quarter. The negative span makes the arc run clockwise.
    const int span = int(m_value / (m_maxValue - m_minValue) * kFullCircle);
    painter.drawArc(ringSquare(), kTwelveOClock, -span);
}

QRectF RingProgressBar::ringSquare() const
{
    return QRectF(m_centerX - m_radius, m_centerY - m_radius, 2.0 * m_radius, 2.0 * m_radius);
}
