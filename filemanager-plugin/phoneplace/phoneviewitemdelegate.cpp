// PhoneViewItemDelegate: tile sizes and painting by category.
#include "phoneviewitemdelegate.h"

#include "common/phonelistview.h"
#include "common/tilepainting.h"
#include "phonemodel.h"
#include "phoneview.h"
#include "sharppixmap.h"
#include "utils.h"

#include <QApplication>
#include <QPainter>

namespace {

constexpr int kTileRadius = 18;

} // namespace

// With a parent that is not a PhoneView, m_parent stays null and the methods fall back to 48 px
// icons and to the font and width of the style option.
PhoneViewItemDelegate::PhoneViewItemDelegate(QObject* parent)
    : QStyledItemDelegate(parent), m_parent(qobject_cast<PhoneView*>(parent))
{
    if (m_parent) {
        m_parent->setFont(Utils::getFont(15, QFont::Normal));
    }
}

int PhoneViewItemDelegate::iconEdge() const
{
    return m_parent ? m_parent->view()->iconSize().width() : 48;
}

QSize PhoneViewItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // toInt() turns a missing category into 0, so such a row is measured and painted as a tile.
    switch (index.data(PhoneModel::ICategoryRole).toInt()) {
    case 0: {
        // An icon edge of 48 gives 2 × 48 + 24 = 120, a square tile of 120 px.
        const int edge = 2 * iconEdge() + 24;
        return QSize(edge, edge);
    }
    case 3:
        // Nearly the page's whole width, so that no tile fits beside the splitter; a page of 600
        // px gives 588.
        return QSize((m_parent ? m_parent->width() : option.rect.width()) - 12, 45);
    case 4: {
        // The pointer is the entry address stored by PhoneModel::index(), so this works on that
        // model's own indexes, not on those of a proxy model.
        auto* row = static_cast<const PhoneModelItemData*>(index.internalPointer());
        return row && row->widget ? row->widget->size() : QSize();
    }
    default:
        return QStyledItemDelegate::sizeHint(option, index);
    }
}

void PhoneViewItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    switch (index.data(PhoneModel::ICategoryRole).toInt()) {
    case 0:
        paintTile(painter, option, index);
        break;
    case 3:
        paintSplitter(painter, option, index);
        break;
    default: // a widget row is covered by its widget
        break;
    }
}

void PhoneViewItemDelegate::paintTile(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const
{
    const int s = iconEdge();
    const QRect r = option.rect;
    // The view uses one painter for many rows, so its pen, brush, font and hints must be restored
    // at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    const QColor fill = TilePainting::tileFill(option);
    painter->setPen(fill);
    painter->setBrush(fill);
    // One pixel in from each edge, so that the smoothed outline stays inside the tile.
    painter->drawRoundedRect(QRect(r.x() + 1, r.y() + 1, r.width() - 2, r.height() - 2), kTileRadius, kTileRadius);

    // For s = 48 the icon is 64 px wide, its top is at 8 + 3 = 11 and its left at 16 + 12 = 28,
    // which centres it in the 120 px tile: 28 + 64 + 28. Multiplying before dividing keeps the
    // integer results close.
    const int iconSide = 4 * s / 3;
    const int iconTop = 4 * s / 24 + 3;
    const QPixmap icon = SharpPixmap::fromIcon(index.data(Qt::DecorationRole).value<QIcon>(), QSize(iconSide, iconSide),
                                               painter->device()->devicePixelRatioF());
    painter->drawPixmap(r.x() + 4 * s / 12 + 12, r.y() + iconTop, icon);

    const QFont font = m_parent ? m_parent->font() : option.font;
    // A tile of 120 px leaves 96 px for the name; a longer one loses its middle and keeps both
    // ends.
    const QString name =
        option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, r.width() - 24);
    const int nameWidth = QFontMetrics(font).horizontalAdvance(name);
    painter->setFont(font);
    painter->setPen(QApplication::palette().color(QPalette::Current, QPalette::Text));
    // drawText() takes the baseline, not the top: for s = 48 it lies at 64 + 11 + 16 = 91 px of
    // the tile's 120.
    painter->drawText(r.x() + (r.width() - nameWidth) / 2, r.y() + iconSide + iconTop + 4 * s / 12, name);
    painter->restore();
}

void PhoneViewItemDelegate::paintSplitter(QPainter* painter, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const
{
    TilePainting::paintSplitter(painter, option.rect, m_parent ? m_parent->font() : option.font,
                                index.data(Qt::DisplayRole).toString());
}
