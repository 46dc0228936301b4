// The toolkit's emphasised push button, drawn in the highlight colour.
#pragma once

#include <QPushButton>

namespace Zarn {
namespace Widget {

class YvSuggestButton : public QPushButton
{
    Q_OBJECT

public:
    explicit YvSuggestButton(QWidget* parent = nullptr);
    explicit YvSuggestButton(const QString& text, QWidget* parent = nullptr);
};

} // namespace Widget
} // namespace Zarn
