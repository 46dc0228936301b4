// Reads an elided one-line text in the grab of its window: where the ellipsis is drawn, and which ends of the whole
// text show beside it.
#pragma once

#include <QString>

class QFont;
class QImage;
class QRect;

namespace PaintedElision {

// What is wrong with the text painted in area (window coordinates) of grab, a window's grab at its device pixel
// ratio, as the elision of whole in font; empty when it reads right. It reads right when its ink is whole laid out
// in its own direction with one visual span replaced by an ellipsis: left of the ellipsis whole's left end, right
// of it whole's right end.
QString fault(const QImage& grab, const QRect& area, const QFont& font, const QString& whole);

} // namespace PaintedElision
