// WaitOpeningFileDialog: asks, while an earlier phone file is still loading, whether to stop loading it. Its result:
// 1 (accepted) for "stop load", 0 for "continue wait", the close button and Esc.
#pragma once

#include "zarn/widget/yvabstractdialog.h"

class WaitOpeningFileDialog : public Zarn::Widget::YvAbstractDialog
{
    Q_OBJECT

public:
    // fileName: the phone path of the file still loading; its last part is shown as plain text.
    explicit WaitOpeningFileDialog(const QString& fileName, QWidget* parent = nullptr);

private:
    void initUi();
    QLayout* initTopRow();
    QLayout* initMessageRow();
    QLayout* initButtonRow();

    QString m_fileName;
};
