// YvSuggestButton: a push button with the highlight colours as its button colours.
#include "zarn/widget/yvsuggestbutton.h"

namespace Zarn {
namespace Widget {

YvSuggestButton::YvSuggestButton(QWidget* parent) : YvSuggestButton(QString(), parent) {}

YvSuggestButton::YvSuggestButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    QPalette emphasised = palette();
    emphasised.setBrush(QPalette::Button, emphasised.highlight());
    emphasised.setBrush(QPalette::ButtonText, emphasised.highlightedText());
    setPalette(emphasised);
}

} // namespace Widget
} // namespace Zarn
