// YvAbstractDialog: a frameless QDialog that the user moves by dragging it.
#include "zarn/widget/yvabstractdialog.h"

#include <QMouseEvent>

namespace Zarn {
namespace Widget {

// Lets the user drag a window that has no frame. A left press stores the pointer's offset from the
// window position, moves keep that offset, and the release clears it.
YvAbstractDialog::YvAbstractDialog(QWidget* parent) : QDialog(parent)
{
    setWindowFlag(Qt::FramelessWindowHint);
}

void YvAbstractDialog::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_grabOffset = event->globalPos() - pos();
    }
    QDialog::mousePressEvent(event);
}

void YvAbstractDialog::mouseMoveEvent(QMouseEvent* event)
{
    if (m_grabOffset && (event->buttons() & Qt::LeftButton)) {
        // A window at (100, 50) grabbed at (130, 60) has offset (30, 10); moving the pointer to
        // (230, 160) puts it at (200, 150).
        move(event->globalPos() - *m_grabOffset);
    }
    QDialog::mouseMoveEvent(event);
}

void YvAbstractDialog::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_grabOffset.reset();
    }
    QDialog::mouseReleaseEvent(event);
}

} // namespace Widget
} // namespace Zarn
