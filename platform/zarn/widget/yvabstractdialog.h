// The toolkit's frameless dialog base: the caller builds its own title row; dragging the body moves the window.
#pragma once

#include <QDialog>
#include <QPoint>

#include <optional>

namespace Zarn {
namespace Widget {

class YvAbstractDialog : public QDialog
{
    Q_OBJECT

public:
    explicit YvAbstractDialog(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Where the pointer holds the window while the left button drags it.
    std::optional<QPoint> m_grabOffset;
};

} // namespace Widget
} // namespace Zarn
