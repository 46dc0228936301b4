// OpeningWidget: the "Opening..." notice with a spinner while a phone file is fetched to be opened.
#pragma once

#include "zarn/widget/yvabstractdialog.h"

class QVBoxLayout;

namespace Zarn {
namespace Widget {
class YvLabel;
class YvSpinner;
} // namespace Widget
} // namespace Zarn

class OpeningWidget : public Zarn::Widget::YvAbstractDialog
{
    Q_OBJECT

public:
    // The spinner turns from construction on, shown or not.
    explicit OpeningWidget(QWidget* parent = nullptr);

signals:
    // The close button or "Cancel" was pressed; the notice then closes.
    void sigCancelOpen();

private:
    QVBoxLayout* m_mainLayout = nullptr;
    Zarn::Widget::YvSpinner* m_spinner = nullptr;
    Zarn::Widget::YvLabel* m_messageLabel = nullptr;
};
