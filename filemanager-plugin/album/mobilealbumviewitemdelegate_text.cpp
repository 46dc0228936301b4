// MobileAlbumViewItemDelegate: names wrapped over the lines that fit and elided on the last one; icon pixmaps.
#include "mobilealbumviewitemdelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

namespace {

// Doublings of the requested size tried for an icon that reports no usable size.
constexpr int kMaxSizeDoublings = 8;

// Switches the application's high-DPI pixmaps off while it lives and back to what it was after.
class HighDpiPixmapsOff
{
public:
    // The member is initialised before the body clears the attribute, so it holds the earlier
    // value.
    HighDpiPixmapsOff() : m_was(QCoreApplication::testAttribute(Qt::AA_UseHighDpiPixmaps))
    {
        QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, false);
    }
    ~HighDpiPixmapsOff() { QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, m_was); }
    // A copy would restore the attribute a second time, possibly while another guard still needs
    // it off.
    HighDpiPixmapsOff(const HighDpiPixmapsOff&) = delete;
    HighDpiPixmapsOff& operator=(const HighDpiPixmapsOff&) = delete;

private:
    const bool m_was;
};

// The layout's text as one line of width, elided by mode.
QTextLine relayoutAsElidedLine(QTextLayout* layout, const QString& rest, qreal width, Qt::TextElideMode mode, int flags)
{
    // The layout in progress must end before its text and options change. The new one is left open
    // for elideText to end. Replacing the text discards the earlier lines, which is why elideText
    // draws each line before it creates the next.
    layout->endLayout();
    // Text that already fits comes back unchanged, so a last line gets an ellipsis only when it is
    // too long.
    layout->setText(QFontMetrics(layout->font()).elidedText(rest, mode, qRound(width), flags));
    QTextOption single = layout->textOption();
    single.setWrapMode(QTextOption::NoWrap);
    layout->setTextOption(single);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    line.setLineWidth(width - 1);
    return line;
}

} // namespace

QList<QRectF> MobileAlbumViewItemDelegate::drawText(const QModelIndex& index, QPainter* painter, const QString& text,
                                                    const QRectF& rect, qreal radius, const QBrush& background,
                                                    QTextOption::WrapMode wordWrap, Qt::TextElideMode mode, int flags,
                                                    const QColor& shadowColor) const
{
    QTextLayout layout(text);
    // Without a painter the layout keeps its default font, and the call only measures.
    if (painter) {
        layout.setFont(painter->font());
    }
    return drawText(index, painter, &layout, rect, radius, background, wordWrap, mode, flags, shadowColor);
}

QList<QRectF> MobileAlbumViewItemDelegate::drawText(const QModelIndex& index, QPainter* painter, QTextLayout* layout,
                                                    const QRectF& rect, qreal radius, const QBrush& background,
                                                    QTextOption::WrapMode wordWrap, Qt::TextElideMode mode, int flags,
                                                    const QColor& shadowColor) const
{
    // The hook runs first, so elideText still overrides the wrap mode, and with a painter the
    // font, that it sets.
    initTextLayout(index, layout);
    QList<QRectF> region;
    elideText(layout, rect.size(), wordWrap, mode, lineHeight(layout->font()), flags, nullptr, painter, rect.topLeft(),
              shadowColor, QPointF(0, 1), background, radius, &region);
    return region;
}

void MobileAlbumViewItemDelegate::initTextLayout(const QModelIndex&, QTextLayout*) const {}

void MobileAlbumViewItemDelegate::elideText(QTextLayout* layout, const QSizeF& size, QTextOption::WrapMode wordWrap,
                                            Qt::TextElideMode mode, qreal lineHeight, int flags, QStringList* lines,
                                            QPainter* painter, QPointF offset, const QColor& shadowColor,
                                            const QPointF& shadowOffset, const QBrush& background,
                                            qreal backgroundRadius, QList<QRectF>* boundingRegion)
{
    QTextOption option = layout->textOption();
    option.setWrapMode(wordWrap);
    // AlignRight wins over AlignHCenter; with neither flag the layout's own alignment stays.
    // Qt::AlignCenter contains AlignHCenter and so centres the lines.
    if (flags & Qt::AlignRight) {
        option.setAlignment(Qt::AlignRight);
    } else if (flags & Qt::AlignHCenter) {
        option.setAlignment(Qt::AlignHCenter);
    }
    if (painter) {
        option.setTextDirection(painter->layoutDirection());
        layout->setFont(painter->font());
    }
    layout->setTextOption(option);

    // Starts one line ahead, so inside the loop it is the height needed if another line followed
    // the current one. With height 53 and lines of 20, the first line gives 40 and is plain, the
    // second gives 60 and is the last. A height of 15 still gets one line, elided if needed.
    qreal filled = lineHeight;
    layout->beginLayout();
    QTextLine line = layout->createLine();
    while (line.isValid()) {
        filled += lineHeight;
        const bool last = filled > size.height();
        if (last) {
            // Takes all the text from this line's start, not just this line's part, so the
            // ellipsis stands for everything that did not fit.
            line = relayoutAsElidedLine(layout, layout->text().mid(line.textStart()), size.width(), mode, flags);
        } else {
            // The width decides where this line breaks, so it must be set before createLine can
            // find the start of the next.
            line.setLineWidth(size.width());
        }
        // The position already holds the painter's coordinates, hence the draw at (0, 0) below.
        line.setPosition(offset);
        // As wide as the text rather than the column. The height is replaced by lineHeight, so the
        // rectangles of successive lines meet without gaps.
        QRectF lineRect = line.naturalTextRect();
        lineRect.setHeight(lineHeight);
        if (painter) {
            if (background.style() != Qt::NoBrush) {
                painter->save();
                painter->setPen(Qt::NoPen);
                painter->setBrush(background);
                painter->drawRoundedRect(lineRect, backgroundRadius, backgroundRadius);
                painter->restore();
            }
            // Drawn before the text so that the text lies on top; the pen is put back for it.
            if (shadowColor.isValid()) {
                const QPen pen = painter->pen();
                painter->setPen(shadowColor);
                line.draw(painter, shadowOffset);
                painter->setPen(pen);
            }
            line.draw(painter, QPointF(0, 0));
        }
        if (boundingRegion) {
            boundingRegion->append(lineRect);
        }
        offset.ry() += lineHeight;
        if (lines) {
            // On the last line the layout holds only the elided text, so this appends it with its
            // ellipsis.
            lines->append(layout->text().mid(line.textStart(), line.textLength()));
        }
        // The layout's text is now the elided rest, so going on would no longer follow the
        // original name.
        if (last) {
            break;
        }
        line = layout->createLine();
    }
    layout->endLayout();
}

QPixmap MobileAlbumViewItemDelegate::getIconPixmap(const QIcon& icon, const QSize& size, qreal pixelRatio,
                                                   QIcon::Mode mode, QIcon::State state)
{
    // The pixel ratio is multiplied in by hand further down; with the attribute on, Qt would scale
    // the request again. As a local object the guard restores the setting on each return path.
    const HighDpiPixmapsOff highDpiPixmapsOff;
    if (icon.isNull()) {
        return QPixmap();
    }
    QSize iconSize = icon.actualSize(size, mode, state);
    const QList<QSize> available = icon.availableSizes(QIcon::Normal, QIcon::Off);
    // The first listed size stands for the icon; one that lists none is judged by its actual size.
    const QSize probe = available.isEmpty() ? iconSize : available.constFirst();
    if (probe.width() <= 0 || probe.height() <= 0) {
        return icon.pixmap(iconSize, QIcon::Normal, QIcon::Off);
    }

    QSize request = size;
    int doublings = 0;
    // A very narrow image fitted into size can round to a width of 0, and a taller request gives
    // it more width. Eight doublings take a height of 32 to 8192. The loop for flat images below
    // shares the same count.
    while (iconSize.width() <= 0 && doublings < kMaxSizeDoublings) {
        request.rheight() *= 2;
        iconSize = icon.actualSize(request, mode, state);
        ++doublings;
    }
    while (iconSize.height() <= 0 && doublings < kMaxSizeDoublings) {
        request.rwidth() *= 2;
        iconSize = icon.actualSize(request, mode, state);
        ++doublings;
    }
    if (iconSize.width() <= 0 || iconSize.height() <= 0) {
        return QPixmap();
    }
    const bool enlarged = doublings > 0;
    // Shrinks in proportion: 100 x 50 for a 64 x 64 request becomes 64 x 32. An enlarged request
    // is left alone, as shrinking it in proportion could bring the zero side back.
    if (!enlarged && (iconSize.width() > size.width() || iconSize.height() > size.height())) {
        iconSize.scale(size, Qt::KeepAspectRatio);
    }

    // The request is in device pixels: 64 x 32 at a ratio of 1.5 asks for 96 x 48.
    QPixmap pixmap =
        icon.pixmap(QSize(qRound(iconSize.width() * pixelRatio), qRound(iconSize.height() * pixelRatio)), mode, state);
    if (enlarged) {
        // Squeezes only the side that outgrew the requested size, giving up the aspect ratio so
        // that the thin side stays visible.
        if (pixmap.width() > size.width() * pixelRatio) {
            pixmap = pixmap.scaled(qRound(size.width() * pixelRatio), pixmap.height(), Qt::IgnoreAspectRatio,
                                   Qt::FastTransformation);
        } else if (pixmap.height() > size.height() * pixelRatio) {
            pixmap = pixmap.scaled(pixmap.width(), qRound(size.height() * pixelRatio), Qt::IgnoreAspectRatio,
                                   Qt::FastTransformation);
        }
    }
    // A pixmap larger than asked for gets a higher ratio, so that it still covers iconSize: 64 px
    // for a 32 px icon gives 2, even on a 1.5 screen. A smaller one keeps the screen's ratio and
    // is drawn smaller, not stretched.
    if (pixmap.width() > iconSize.width() * pixelRatio) {
        pixmap.setDevicePixelRatio(qreal(pixmap.width()) / iconSize.width());
    } else if (pixmap.height() > iconSize.height() * pixelRatio) {
        pixmap.setDevicePixelRatio(qreal(pixmap.height()) / iconSize.height());
    } else {
        pixmap.setDevicePixelRatio(pixelRatio);
    }
    return pixmap;
}

void MobileAlbumViewItemDelegate::paintIcon(QPainter* painter, const QIcon& icon, const QRectF& rect,
                                            Qt::Alignment alignment, QIcon::Mode mode, QIcon::State state)
{
    // Mirrors left and right for a right-to-left painter, so the tests below work on visual sides.
    alignment = QStyle::visualAlignment(painter->layoutDirection(), alignment);
    const QPixmap pixmap =
        getIconPixmap(icon, rect.size().toSize(), painter->device()->devicePixelRatioF(), mode, state);
    // A null pixmap's pixel ratio is 0: there is nothing to place.
    if (pixmap.isNull()) {
        return;
    }
    // Placement uses logical units: 96 device pixels at a ratio of 1.5 count as 64, so centring in
    // a 96 wide rectangle leaves 16 on each side.
    const qreal w = pixmap.width() / pixmap.devicePixelRatioF();
    const qreal h = pixmap.height() / pixmap.devicePixelRatioF();
    // Without a vertical flag the pixmap stays at the top, and without a horizontal one at the
    // left.
    qreal y = rect.top();
    if (alignment & Qt::AlignVCenter) {
        y += (rect.height() - h) / 2;
    } else if (alignment & Qt::AlignBottom) {
        y += rect.height() - h;
    }
    qreal x = rect.left();
    if (alignment & Qt::AlignRight) {
        x += rect.width() - w;
    } else if (alignment & Qt::AlignHCenter) {
        x += (rect.width() - w) / 2;
    }
    painter->drawPixmap(qRound(x), qRound(y), pixmap);
}
