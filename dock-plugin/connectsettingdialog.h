// ConnectSettingDialog: who may discover and connect to this computer, on the local network (everyone, the same
// account only, nobody) and remotely (the same account or not), kept in "connect_setting.conf".
#pragma once

#include "zarn/widget/yvabstractdialog.h"

#include <QFont>

class CustomPressedLabel;
class QBoxLayout;
class QRadioButton;

namespace Zarn {
namespace Widget {
class YvSwitchButton;
} // namespace Widget
} // namespace Zarn

class ConnectSettingDialog : public Zarn::Widget::YvAbstractDialog
{
    Q_OBJECT

public:
    // Shows the values of "connect_setting.conf" as the daemon reads them; opening writes nothing.
    explicit ConnectSettingDialog(QWidget* parent = nullptr);

signals:
    // The dialog was closed or rejected.
    void sigCloseDialog();
    // The user changed the remote choice; the file already holds lan and wan.
    void sigConnectionAuthorityChanged(int lan, int wan);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // LAN values of the rows: 2 everyone, 1 the same account only, 0 nobody.
    static constexpr int kLanChoices = 3;

    void initUi();
    QBoxLayout* makeLanRow(int lan, const QString& text, QWidget* content);
    QBoxLayout* makeRemoteRow(QWidget* content);
    void getConfig();
    // Shows lan and wan without reacting to the change: the row of lan blue and selected (no row for a value
    // outside 0 to 2), the switch on for a wan other than 0.
    void settingChanged(int lan, int wan);
    // Writes both keys while the file exists, and flushes them to disk.
    void setConfig(int lan, int wan);
    // A choice of the user: shown, saved when it changes anything, and reported when the remote choice changed.
    void userChanged(int lan, bool remote);

    QFont m_strongFont;
    QFont m_normalFont;
    CustomPressedLabel* m_rowLabels[kLanChoices] = {};
    QRadioButton* m_rowButtons[kLanChoices] = {};
    Zarn::Widget::YvSwitchButton* m_remoteSwitch = nullptr;
    bool m_remote = false;
    int m_lan = 0;
};
