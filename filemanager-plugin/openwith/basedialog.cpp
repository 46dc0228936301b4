// BaseDialog: keeps the floating title bar across the dialog's top edge.
#include "basedialog.h"

#include "zarn/widget/yvtitlebar.h"

BaseDialog::BaseDialog(QWidget* parent) : YvAbstractDialog(parent), m_titlebar(new Zarn::Widget::YvTitlebar(this))
{
    // No background of its own: the dialog shows through.
    m_titlebar->setAutoFillBackground(false);
}

void BaseDialog::setTitle(const QString& title)
{
    m_titlebar->setTitle(title);
}

int BaseDialog::titlebarHeight() const
{
    return m_titlebar->height();
}

void BaseDialog::resizeEvent(QResizeEvent* event)
{
    YvAbstractDialog::resizeEvent(event);
    m_titlebar->setGeometry(0, 0, width(), m_titlebar->height());
    m_titlebar->raise();
}
