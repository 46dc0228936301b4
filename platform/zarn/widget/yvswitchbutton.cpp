// YvSwitchButton: a checkable button drawn as a track with a knob.
#include "zarn/widget/yvswitchbutton.h"

#include <QPainter>

namespace Zarn {
namespace Widget {

// Leaves the on/off state to QAbstractButton, passes its toggled signal on as checkedChanged, and
// paints track and knob from isChecked().
YvSwitchButton::YvSwitchButton(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    connect(this, &QAbstractButton::toggled, this, &YvSwitchButton::checkedChanged);
}

QSize YvSwitchButton::sizeHint() const
{
    return QSize(50, 24);
}

void YvSwitchButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = track.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? palette().highlight() : palette().mid());
    painter.drawRoundedRect(track, radius, radius);

    const qreal knob = track.height() - 4;
    // The knob keeps 2 pixels from the track's edge. At 50x24 the track runs from 1 to 49 and the
    // knob is 18 wide, so its left is 3 when off and 29 when on.
    const qreal left = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setBrush(palette().base());
    painter.drawEllipse(QRectF(left, track.top() + 2, knob, knob));
}

} // namespace Widget
} // namespace Zarn
