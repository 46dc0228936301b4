// ConnectSuccessDialog: the notice near the screen's corner that a phone has connected, with a "disconnect" link
// for a connection the user did not ask for.
#pragma once

#include "zarn/widget/yvabstractdialog.h"

class ConnectSuccessDialog : public Zarn::Widget::YvAbstractDialog
{
    Q_OBJECT

public:
    // Shows the phone name stored in Utils at this moment, as plain text.
    explicit ConnectSuccessDialog(QWidget* parent = nullptr);

signals:
    void sigDisconnect();
    // Any close: the owner releases the notice.
    void sigCloseDialog();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLayout* makeTopRow(QWidget* content);
    QLayout* makeSeparatorRow(QWidget* content);
    QLayout* makeDisconnectRow(QWidget* content);
};
