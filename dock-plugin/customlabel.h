// CustomLabel: the send dialog's link "Can't find the target device?", which reports the pointer entering and
// leaving it.
#pragma once

#include "zarn/widget/yvlabel.h"

class CustomLabel : public Zarn::Widget::YvLabel
{
    Q_OBJECT

public:
    explicit CustomLabel(QWidget* parent = nullptr);

signals:
    void sigShowTipWidget();
    void sigCloseTipWidget();

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
};
