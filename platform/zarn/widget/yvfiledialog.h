// The toolkit's file chooser.
#pragma once

#include <QFileDialog>

namespace Zarn {
namespace Widget {

class YvFileDialog : public QFileDialog
{
    Q_OBJECT

public:
    explicit YvFileDialog(QWidget* parent = nullptr, const QString& caption = QString(),
                          const QString& directory = QString(), const QString& filter = QString());
};

} // namespace Widget
} // namespace Zarn
