// ClearRecordTipDialog: asks before "Clear history" deletes the records of the current phone account; accepted
// means delete.
#pragma once

#include "zarn/widget/yvabstractdialog.h"

class ClearRecordTipDialog : public Zarn::Widget::YvAbstractDialog
{
    Q_OBJECT

public:
    explicit ClearRecordTipDialog(QWidget* parent = nullptr);
    ~ClearRecordTipDialog() override;

private:
    void initUI();
};
