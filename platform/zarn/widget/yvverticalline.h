// The toolkit's vertical divider line.
#pragma once

#include <QFrame>

namespace Zarn {
namespace Widget {

class YvVerticalLine : public QFrame
{
    Q_OBJECT

public:
    explicit YvVerticalLine(QWidget* parent = nullptr);
};

} // namespace Widget
} // namespace Zarn
