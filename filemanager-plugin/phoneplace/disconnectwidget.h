// DisconnectWidget: asks the user to confirm disconnecting the phone; the question says whether a transfer runs.
#pragma once

#include "zarn/widget/yvabstractdialog.h"

class QPushButton;
class QVBoxLayout;

namespace Zarn {
namespace Widget {
class YvLabel;
class YvSuggestButton;
class YvWindowCloseButton;
} // namespace Widget
} // namespace Zarn

class DisconnectWidget : public Zarn::Widget::YvAbstractDialog
{
    Q_OBJECT

public:
    // idle: no transfer in progress.
    explicit DisconnectWidget(bool idle, QWidget* parent = nullptr);

    void showInfo(bool idle);

signals:
    // "Disconnect" was pressed; the dialog has closed already.
    void sig_confirmBtnClicked();

private:
    void initTitle();
    void initBody();

    QWidget* m_titleBar = nullptr;
    Zarn::Widget::YvLabel* m_iconLabel = nullptr;
    Zarn::Widget::YvLabel* m_titleLabel = nullptr;
    Zarn::Widget::YvWindowCloseButton* m_closeButton = nullptr;
    QVBoxLayout* m_mainLayout = nullptr;
    QPushButton* m_cancelButton = nullptr;
    Zarn::Widget::YvSuggestButton* m_disconnectButton = nullptr;
    Zarn::Widget::YvLabel* m_messageLabel = nullptr;
};
