// Texts in toolkit labels that elide what does not fit: the whole text is always the label's tooltip.
#pragma once

#include <Qt>

class QString;

namespace Zarn {
namespace Widget {
class YvLabel;
} // namespace Widget
} // namespace Zarn

// Shows text as plain text in label, elided as mode says where the label is too narrow; the label is laid out in
// the text's direction.
void showElided(Zarn::Widget::YvLabel* label, const QString& text, Qt::TextElideMode mode = Qt::ElideRight);
// A right-to-left name set apart from the text around it, so that it is read, and cut, in its own direction;
// any other name as it is.
QString isolatedName(const QString& name);
