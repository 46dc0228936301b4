// Texts in toolkit labels that elide what does not fit: the whole text is always the label's tooltip.
#pragma once

#include <Qt>

class QString;

namespace Zarn {
namespace Widget {
class YvLabel;
} // namespace Widget
} // namespace Zarn

// Shows text as plain text in label, elided as mode says where the label is too narrow.
void showElided(Zarn::Widget::YvLabel* label, const QString& text, Qt::TextElideMode mode = Qt::ElideRight);
