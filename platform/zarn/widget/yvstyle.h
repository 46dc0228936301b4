// The toolkit's standard pixmaps: its own beyond Qt's custom base, Qt's from the widget's style.
#pragma once

#include <QIcon>
#include <QStyle>

namespace Zarn {
namespace Widget {

class YvStyle
{
public:
    enum StandardPixmap
    {
        // A check mark, as the toolkit's ticked rows show it.
        SP_MarkElement = QStyle::SP_CustomBase + 4,
    };

    static QIcon standardIcon(QStyle::StandardPixmap pixmap, const QWidget* widget = nullptr);
};

} // namespace Widget
} // namespace Zarn
