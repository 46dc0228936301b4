// UnconnectPhoneWidget: the page that the phone view shows while no phone is connected: the feature texts on a
// picture panel, "Scan and Connect" that opens the pairing dialog, and the app-download dialog.
#pragma once

#include <QWidget>

class DaemonRestart;
class DBUSControler;
class LoginDialog;
class QScrollArea;
class VerudaDovuzuzDBUSInterface;

namespace Zarn {
namespace Widget {
class YvDialog;
} // namespace Widget
} // namespace Zarn

// Relays every status broadcast of the daemon to its pairing dialog, whichever widget asked and whether the dialog
// is visible. Owns both dialogs (top-level windows), its own proxy and its own receiver.
class UnconnectPhoneWidget : public QWidget
{
    Q_OBJECT

public:
    explicit UnconnectPhoneWidget(QWidget* parent = nullptr);
    ~UnconnectPhoneWidget() override;

    // Shows the pairing dialog; the pairing text reaches it through slotSetQRcodeInfo, not through info.
    void showLoginDialog(const QString& info);
    // Sends currentStatus(0); a failed reply starts the daemon restart.
    void listenCurrentStatusDBus();

    // The companion app's download page (a build setting).
    static QString appDownloadPage();

public slots:
    void slotSetQRcodeInfo(int status, const QString& info, qulonglong context);
    void slotConnecting();
    void slotConnectFailed();
    void slotNetError();
    // The phone is connected: the pairing dialog closes.
    void slotConnectSucces();
    void slotDisconnect();
    void slotCancelConnect();
    void slotServiceError();
    // "Scan and Connect".
    void slotConnectBtnclicked();
    // The "Connection Request" dialog with its countdown; a countdown that runs out declines.
    void slotConnectionConfirm();

    // What the scroll area of the picture panel would like; the page has no minimum size.
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeScrollArea();
    void initUi();
    QWidget* initPanel();
    void initDownloadDialog();
    void initConnection();
    void showDownloadDialog();

    VerudaDovuzuzDBUSInterface* m_dbusInterface = nullptr;
    DBUSControler* m_dbusControler = nullptr;
    LoginDialog* m_loginDialog = nullptr;
    Zarn::Widget::YvDialog* m_downloadDialog = nullptr;
    int m_countdown = 30;
    QScrollArea* m_scrollArea = nullptr;
    DaemonRestart* m_daemonRestart = nullptr;
};
