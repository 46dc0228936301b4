// The toolkit's progress bar.
#pragma once

#include <QProgressBar>

namespace Zarn {
namespace Widget {

class YvProgressBar : public QProgressBar
{
    Q_OBJECT

public:
    explicit YvProgressBar(QWidget* parent = nullptr);
};

} // namespace Widget
} // namespace Zarn
