// BaseDialog: the toolkit's frameless dialog with a transparent title bar floating over its top edge.
#pragma once

#include "zarn/widget/yvabstractdialog.h"

namespace Zarn {
namespace Widget {
class YvTitlebar;
}
} // namespace Zarn

class BaseDialog : public Zarn::Widget::YvAbstractDialog
{
    Q_OBJECT

public:
    explicit BaseDialog(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    // The content starts this far down, below the title bar.
    int titlebarHeight() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Outside every layout: it spans the dialog's width and stays above the content.
    Zarn::Widget::YvTitlebar* m_titlebar;
};
