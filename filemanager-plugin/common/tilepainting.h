// What the tile delegates of the phone place's pages paint alike: the tile's fill and the splitter rows.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QPainter;
class QRect;
class QStyleOptionViewItem;

namespace TilePainting {

// The fill of a tile: deeper when selected, lighter under the pointer, else the page's base colour (lifted a little
// on a dark theme).
QColor tileFill(const QStyleOptionViewItem& option);
// A splitter row: its text in font at 30 px, in the application's text colour.
void paintSplitter(QPainter* painter, const QRect& rect, QFont font, const QString& text);

} // namespace TilePainting
