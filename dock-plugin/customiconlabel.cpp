// CustomIconLabel: the one-icon and two-icon painting of file summaries and offer thumbnails.
#include "customiconlabel.h"

#include "sharppixmap.h"

#include <QPainter>

namespace {

// The icon inside side x side (aspect ratio kept) at ratio, and its size in device-independent pixels.
QPixmap iconPixmap(const QIcon& icon, int side, qreal ratio, QSize& size)
{
    const QPixmap pixmap = SharpPixmap::fromIcon(icon, QSize(side, side), ratio, QIcon::Normal, QIcon::On);
    // A pixmap's own size counts physical pixels, while the painter places it in logical ones: 192
    // pixels at ratio 2 give 96. Centring with the undivided size would shift the icon on scaled
    // screens.
    size = (QSizeF(pixmap.size()) / pixmap.devicePixelRatioF()).toSize();
    return pixmap;
}

} // namespace

CustomIconLabel::CustomIconLabel(QWidget* parent) : YvLabel(parent) {}

void CustomIconLabel::setIcons(const QIcon& front, const QIcon& back, int singleSize, int frontSize, int backSize,
                               int raise)
{
    m_frontIcon = front;
    m_backIcon = back;
    // The back icon alone decides the layout, so frontSize, backSize and raise are stored but
    // unused while it is null.
    m_twoIcons = !back.isNull();
    m_singleSize = singleSize;
    m_frontSize = frontSize;
    m_backSize = backSize;
    m_raise = raise;
    update();
}

void CustomIconLabel::clearIcons()
{
    m_frontIcon = QIcon();
    m_backIcon = QIcon();
    // The pile branch with two null icons stands for the empty state.
    m_twoIcons = true;
    update();
}

void CustomIconLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!m_twoIcons) {
        QSize size;
        const QPixmap single = iconPixmap(m_frontIcon, m_singleSize, devicePixelRatioF(), size);
        painter.drawPixmap((width() - size.width()) / 2, (height() - size.height()) / 2, single);
        return;
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QSize frontSize;
    QSize backSize;
    const QPixmap front = iconPixmap(m_frontIcon, m_frontSize, devicePixelRatioF(), frontSize);
    const QPixmap back = iconPixmap(m_backIcon, m_backSize, devicePixelRatioF(), backSize);
    const int frontY = (height() - frontSize.height()) / 2;
    // The limit keeps the rear icon from losing contact with the front one's top. With raise 7, a
    // front 84 high and a back 72 high in a label 100 high, frontY is 8 and backY is 8 - (7 + 1) =
    // 0.
    const int backY = frontY - (qMin(m_raise, backSize.height() - 1) + 1);
    // The rear icon goes first so that the front one covers it.
    painter.drawPixmap((width() - backSize.width()) / 2, backY, back);
    painter.drawPixmap((width() - frontSize.width()) / 2, frontY, front);
}
