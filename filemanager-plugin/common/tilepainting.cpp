// TilePainting: tile fill colours and splitter rows.
#include "tilepainting.h"

#include "zarn/widget/yvapplicationhelper.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionViewItem>

using Zarn::Gui::YvGuiApplicationHelper;
using Zarn::Gui::YvPalette;
using Zarn::Widget::YvApplicationHelper;

namespace TilePainting {

// Picks a tile's fill from its state and the palettes, and draws splitter text. Selection is
// tested before hover, so a selected tile keeps its fill under the pointer.
QColor tileFill(const QStyleOptionViewItem& option)
{
    QColor item = YvApplicationHelper::palette(option.widget).color(QPalette::Active, YvPalette::ItemBackground);
    if (option.state & QStyle::State_Selected) {
        // The cap keeps the alpha in range: 240 becomes 255, not 270.
        item.setAlpha(qMin(item.alpha() + 30, 255));
        return item;
    }
    if (option.state & QStyle::State_MouseOver) {
        return item.lighter(150);
    }
    // Without a widget there is no page palette to take the base colour from.
    if (!option.widget) {
        return item;
    }
    const QColor base = option.widget->palette().color(QPalette::Current, QPalette::Base);
    return YvGuiApplicationHelper::toColorType(base) == YvGuiApplicationHelper::DarkType
               ? YvGuiApplicationHelper::adjustColor(base, 0, 0, 5, 0, 0, 0, 0)
               : base;
}

void paintSplitter(QPainter* painter, const QRect& rect, QFont font, const QString& text)
{
    // font is a copy, so the caller's own keeps its size.
    font.setPixelSize(30);
    painter->save();
    painter->setFont(font);
    painter->setPen(QApplication::palette().color(QPalette::Current, QPalette::Text));
    painter->drawText(rect, 0, text);
    painter->restore();
}

} // namespace TilePainting
