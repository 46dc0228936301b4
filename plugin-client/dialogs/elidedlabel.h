// Texts and names in labels, laid out and elided in their own direction, the whole text as the label's tooltip.
#pragma once

#include <Qt>

class QLabel;
class QString;

namespace Zarn {
namespace Widget {
class YvLabel;
} // namespace Widget
} // namespace Zarn

// Shows text as plain text in label, elided as mode says (at the end or in the middle) where the label is too
// narrow; the label aligns it in the text's direction, and a right-to-left text is isolated, so that the label's
// painter lays it out and ends it with the ellipsis in its own direction, whatever the painter's direction.
void showElided(Zarn::Widget::YvLabel* label, const QString& text, Qt::TextElideMode mode = Qt::ElideRight);
// Shows shown, whole as already shortened to fit, as plain text in a label that does not elide itself: the label
// aligns it in whole's direction (it paints it in its own) and carries whole as its tooltip when something was left
// out.
void showShortened(QLabel* label, const QString& shown, const QString& whole);
