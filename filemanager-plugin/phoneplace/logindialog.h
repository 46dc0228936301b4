// LoginDialog: the QR-code pairing dialog of the phone place, driven by the daemon's status broadcasts that the
// pairing start page forwards.
#pragma once

#include "zarn/widget/yvdialog.h"

#include <QFont>
#include <QPixmap>

#include <functional>

class ActiveConnectionQuery;
class DBUSControler;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class VerudaDovuzuzDBUSInterface;

namespace Zarn {
namespace Widget {
class YvLabel;
class YvSpinner;
} // namespace Widget
} // namespace Zarn

// Four pages: 0 the QR code, 1 connecting, 2 a network error or a failed connection, 3 loading. Hiding keeps
// the page and the pairing text for the next showDialog, which chooses the page again.
class LoginDialog : public Zarn::Widget::YvDialog
{
    Q_OBJECT

public:
    enum Page
    {
        NormalPage = 0,
        ConnectingPage = 1,
        InvalidPage = 2,
        LoadingPage = 3,
    };

    explicit LoginDialog(QWidget* parent = nullptr);
    ~LoginDialog() override;

    // showNetInfo, the page choice, then shows the dialog.
    void showDialog();
    // Once the network daemon has answered: offline: page 2; a pairing text known: page 0; otherwise page 3 with
    // its spinner turning.
    void showFirstWidget();
    // The computer's addresses on every page, and the hint once the network daemon has answered.
    void showNetInfo();
    // Keeps the pairing text and its QR code, then chooses the page.
    void setQRcodeInfo(const QString& info);
    // Forgets the pairing text; the page stays.
    void clearQRcodeInfo();
    void setSpinnerStart();
    void stopSpinner();
    // Page 2 reading "Connection failed, click to refresh".
    void setDisplayFailedWidget();
    // Page 2; the status line keeps its text.
    void setNetErrorWidget();
    void setLoginFailedInfo(const QString& text);
    void setLoadingQrCodeWidget();
    // After a session end: forgets the pairing text and chooses the page.
    void resetInfo();
    void closeDialog();

signals:
    void sigCancelConnect();
    void sigShowDownDialog();

public slots:
    // "Refresh": page 3 and a new status request, answered through one receiver made on the first Refresh.
    void slotUpdate();

private:
    void initUi();
    void fitSize();
    QWidget* initNormalPage();
    QWidget* initConnectingPage();
    QWidget* initInvalidPage();
    QWidget* initLoadingPage();
    // The hint and address labels of one page, added to its layout.
    void addNetInfoRows(QVBoxLayout* layout, Zarn::Widget::YvLabel*& tipLabel, Zarn::Widget::YvLabel*& ipLabel);
    QPushButton* addCancelButton(QVBoxLayout* layout, const QString& objectName);
    void startLoadingSpinner();
    void showQRcode();
    void listenRefreshReceiver();
    void onRefreshQRcodeInfo(const QString& info);
    void onCancelClicked();
    // Shows a page of its own accord: a page choice asked for before it is dropped.
    void showPage(Page page);
    // Runs choose with whether the computer is online, once the network daemon has answered.
    void askNetworkForPage(const std::function<void(bool online)>& choose);

    QString m_qrInfo;
    QPixmap m_qrPixmap;
    Zarn::Widget::YvLabel* m_qrLabel = nullptr;
    QWidget* m_contentWidget = nullptr;
    QStackedWidget* m_stackedWidget = nullptr;
    QWidget* m_normalWidget = nullptr;
    QWidget* m_connectingWidget = nullptr;
    QWidget* m_invalidWidget = nullptr;
    QWidget* m_loadingQRCodeWidget = nullptr;
    Zarn::Widget::YvLabel* m_normalTipLabel = nullptr;
    Zarn::Widget::YvLabel* m_normalIpLabel = nullptr;
    Zarn::Widget::YvLabel* m_connectingTipLabel = nullptr;
    Zarn::Widget::YvLabel* m_connectingIpLabel = nullptr;
    Zarn::Widget::YvLabel* m_invalidTipLabel = nullptr;
    Zarn::Widget::YvLabel* m_invalidIpLabel = nullptr;
    Zarn::Widget::YvLabel* m_loadingTipLabel = nullptr;
    Zarn::Widget::YvLabel* m_loadingIpLabel = nullptr;
    Zarn::Widget::YvLabel* m_loginFailedLabel = nullptr;
    Zarn::Widget::YvSpinner* m_connectingSpinner = nullptr;
    Zarn::Widget::YvSpinner* m_loadingSpinner = nullptr;
    QFont m_font14;
    QFont m_font14DemiBold;
    QFont m_font12;

    ActiveConnectionQuery* m_network = nullptr;
    // Pages shown of the dialog's own accord so far.
    quint64 m_pagesShown = 0;

    // The Refresh's receiver and proxy, made on the first Refresh.
    DBUSControler* m_refreshControler = nullptr;
    VerudaDovuzuzDBUSInterface* m_refreshInterface = nullptr;
};
