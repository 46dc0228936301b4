// The toolkit's horizontal divider line.
#pragma once

#include <QFrame>

namespace Zarn {
namespace Widget {

class YvHorizontalLine : public QFrame
{
    Q_OBJECT

public:
    explicit YvHorizontalLine(QWidget* parent = nullptr);
};

} // namespace Widget
} // namespace Zarn
