// MobileAlbumViewItemDelegate: tile sizes, painting by category and the rename editor.
#include "mobilealbumviewitemdelegate.h"

#include "common/tilepainting.h"
#include "mobilealbumlistview.h"
#include "mobilealbummodel.h"
#include "mobilealbumview.h"
#include "utils.h"

#include "zarn/widget/yvapplicationhelper.h"

#include <QApplication>
#include <QDebug>
#include <QLineEdit>
#include <QPainter>
#include <QStyleOptionButton>
#include <QtMath>

namespace {

// Row category, read from ICategoryRole, decides both size and painting: 3 is a splitter line, 4 a
// row that shows its own widget, and other values a square tile. sizeHint and paint switch on the
// same role, so a new category needs a case in both. Sizes and fonts come from the page when the
// parent is one, otherwise from the style option. A rename runs through createEditor,
// updateEditorGeometry, setEditorData and setModelData; the last takes the extension from the old
// name that setEditorData stored.
constexpr qreal kTileInset = 10.5;
constexpr int kTileRadius = 18;
// The check mark of a selected tile, this far inside the tile's top-right corner: clear of its rounding.
constexpr int kCheckEdge = 20;
constexpr int kCheckInset = 8;
constexpr int kEditorHeight = 40;

} // namespace

// A parent that is not a MobileAlbumView leaves m_view null, so code that uses it needs a
// fallback.
MobileAlbumViewItemDelegate::MobileAlbumViewItemDelegate(QObject* parent)
    : QStyledItemDelegate(parent), m_view(qobject_cast<MobileAlbumView*>(parent))
{
    if (m_view) {
        m_view->setFont(Utils::getFont(14, QFont::Normal));
    }
}

QSize MobileAlbumViewItemDelegate::iconSize(const QStyleOptionViewItem& option) const
{
    return m_view ? m_view->view()->iconSize() : option.decorationSize;
}

// Uses the font of the list inside the page, not the page's own font; sizeHint and drawText share
// this height, so the room reserved matches the lines drawn.
qreal MobileAlbumViewItemDelegate::lineHeight(const QFont& fallback) const
{
    return QFontMetrics(m_view ? m_view->view()->font() : fallback).height();
}

QSize MobileAlbumViewItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    switch (index.data(MobileAlbumModel::ICategoryRole).toInt()) {
    case 4: {
        // The cast is unchecked: a category 4 index must carry a MobileAlbumModelItemData as its
        // internal pointer. Without a widget the size is the invalid QSize().
        auto* item = static_cast<const MobileAlbumModelItemData*>(index.internalPointer());
        return item && item->widget ? item->widget->size() : QSize();
    }
    case 3:
        return QSize((m_view ? m_view->width() : option.rect.width()) - 12, 45);
    default: {
        const QSize icon = iconSize(option);
        // The height term leaves room for two name lines. With a 96 px icon and 20 px lines it
        // gives 60 + 96 + 33 = 189 against a width of 126, so the tile is 189 square. paintTile
        // then puts the icon at 31 and the text at 136, leaving 53 px: two lines of 20.
        const int side = qMax(icon.width() + 30, 3 * int(lineHeight(option.font)) + icon.height() + 33);
        return QSize(side, side);
    }
    }
}

void MobileAlbumViewItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const
{
    switch (index.data(MobileAlbumModel::ICategoryRole).toInt()) {
    case 3:
        TilePainting::paintSplitter(painter, option.rect, m_view ? m_view->font() : option.font,
                                    index.data(Qt::DisplayRole).toString());
        break;
    case 4: // the row's widget shows itself
        break;
    default:
        paintTile(painter, option, index);
        break;
    }
}

// Painting asks nothing of the disk: the model's pictures are cached and announced when they change.
void MobileAlbumViewItemDelegate::paintTile(QPainter* painter, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const
{
    const QRect r = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    const QColor fill = TilePainting::tileFill(option);
    painter->setPen(fill);
    painter->setBrush(fill);
    // The half-pixel inset centres the one-pixel outline on whole pixels. A 189 px item at 0 gets
    // a tile from 10.5 to 179.5.
    const QRectF tile(r.left() + kTileInset, r.top() + kTileInset, r.width() - 20, r.height() - 20);
    painter->drawRoundedRect(tile, kTileRadius, kTileRadius);
    painter->setRenderHint(QPainter::Antialiasing, false);

    const QSize icon = iconSize(option);
    // One third of the spare height goes above the icon and the rest below it, where the name is
    // drawn.
    const QRect iconRect(r.left() + (r.width() - icon.width()) / 2, r.top() + (r.height() - icon.height()) / 3,
                         icon.width(), icon.height());
    const bool enabled = index.flags() & Qt::ItemIsEnabled;
    paintIcon(painter, index.data(Qt::DecorationRole).value<QIcon>(), iconRect, Qt::AlignCenter,
              enabled ? QIcon::Normal : QIcon::Disabled, QIcon::Off);

    const bool selected = option.state & QStyle::State_Selected;
    if (selected) {
        QStyleOptionButton check;
        // Rounding inwards keeps the mark on whole pixels within the tile: for edges at 10.5 and
        // 179.5 its last column is 179 - 8 = 171, its first 152 and its top row 11 + 8 = 19.
        const int checkRight = qFloor(tile.right()) - kCheckInset;
        check.rect = QRect(checkRight - kCheckEdge + 1, qCeil(tile.top()) + kCheckInset, kCheckEdge, kCheckEdge);
        check.state = QStyle::State_On | QStyle::State_Enabled;
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, painter, widget);
    }

    const qreal textTop = iconRect.top() + icon.height() + 9;
    // Computed from top() + height() because QRect::bottom() is one pixel less.
    const QRectF textRect(r.left() + 23, textTop, r.width() - 46, r.top() + r.height() - textTop);
    const QPalette palette = Zarn::Widget::YvApplicationHelper::palette(option.widget);
    // elideText draws with the painter's current pen, so the name's colour has to be set before
    // drawText.
    painter->setPen(palette.color(QPalette::Current, selected ? QPalette::Text : QPalette::BrightText));
    // ElideLeft acts on the last line's remaining text, so a long name keeps its end, extension
    // included. NoBrush and the invalid colour switch background and shadow off, which leaves the
    // radius of 4 without effect.
    drawText(index, painter, index.data(Qt::DisplayRole).toString(), textRect, 4, QBrush(Qt::NoBrush),
             QTextOption::WrapAtWordBoundaryOrAnywhere, Qt::ElideLeft, Qt::AlignCenter, QColor());
    painter->restore();
}

QWidget* MobileAlbumViewItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                                   const QModelIndex&) const
{
    auto* editor = new QLineEdit(parent);
    // Width and height are fixed here because updateEditorGeometry only moves the editor.
    editor->setFixedWidth(option.rect.width());
    editor->setFixedHeight(kEditorHeight);
    editor->setFrame(false);
    editor->setTextMargins(0, 0, 0, 0);
    editor->setAlignment(Qt::AlignCenter);
    return editor;
}

void MobileAlbumViewItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                       const QModelIndex&) const
{
    // With a height of 40 the editor covers rows bottom - 50 to bottom - 11, over the name area.
    editor->move(option.rect.left(), option.rect.bottom() - 50);
}

void MobileAlbumViewItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line) {
        return;
    }
    // Kept for setModelData, which needs the extension that the editor does not show.
    m_oldName = index.data(Qt::DisplayRole).toString();
    qInfo() << "setEditorData === le->text() m_oldName" << line->text() << m_oldName;
    // Only the last dot counts: "a.tar.gz" is edited as "a.tar", and a name without a dot is shown
    // whole.
    const int dot = m_oldName.lastIndexOf(QLatin1Char('.'));
    line->setText(dot < 0 ? m_oldName : m_oldName.left(dot));
}

void MobileAlbumViewItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                               const QModelIndex& index) const
{
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line) {
        return;
    }
    QString text = line->text();
    const int dot = m_oldName.lastIndexOf(QLatin1Char('.'));
    // Puts back what setEditorData cut off: "photo.jpg" edited to "trip" becomes "trip.jpg".
    if (dot >= 0) {
        text += QLatin1Char('.') + m_oldName.mid(dot + 1);
    }
    // Stored before setData, so code that runs during the model's change can already read
    // getNewName().
    m_newName = text;
    qInfo() << "setModelData === le->text() m_oldName m_newName" << line->text() << m_oldName << m_newName;
    model->setData(index, text, Qt::EditRole);
}
