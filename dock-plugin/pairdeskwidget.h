// PairdeskWidget: the dock item of pairdesk: tray icon, right-click menu, the dock's whole client of the daemon
// and the windows of a phone session. One source per concern:
//   pairdeskwidget.cpp                      construction, icon, menu, connecting and disconnecting, phone dialog
//   pairdeskwidget_records.cpp              the record writer
//   pairdeskwidget_prompts.cpp              prompts, reconnection, relay pop-ups, send progress, connection notice
//   pairdeskwidget_authorisation.cpp        authorisation dialog, access notice, discovery settings
//   pairdeskwidget_fasttransfersend.cpp     fast transfer, send side
//   pairdeskwidget_fasttransferreceive.cpp  fast transfer, receive side
#pragma once

#include "basetransferdialog.h"
#include "computerauthcontrol.h"
#include "dealdata.h"
#include "ownedwindow.h"
#include "utils.h"

// Windows held in OwnedWindow, complete wherever the applet is destroyed.
#include "connectsettingdialog.h"
#include "connectsuccessdialog.h"
#include "documentrelaywidget.h"
#include "imagerelaywidget.h"
#include "mobilecurrentaccessinfo.h"
#include "promptwidget.h"
#include "textrelaywidget.h"

#include <QFont>
#include <QPixmap>
#include <QStringList>
#include <QWidget>

#include <array>
#include <memory>

class DBUSControler;
class FastTransfer;
class HandleDBDataThread;
class QDBusPendingCall;
class QDBusPendingCallWatcher;
class QMenu;
class QTimer;
class QWidgetAction;
class TransmissionWidget;
class VerudaDovuzuzDBUSInterface;
struct SqlStatement;

namespace Zarn {
namespace Widget {
class YvDialog;
} // namespace Widget
} // namespace Zarn

class PairdeskWidget : public QWidget
{
    Q_OBJECT

public:
    // Subscribes the daemon's signals and asks for its status; every call passes context 0.
    explicit PairdeskWidget(QWidget* parent = nullptr);
    ~PairdeskWidget() override;

    // Rebuilds the tray pixmap for the current height, theme and pixel ratio, and repaints.
    void updateIcon();
    QPixmap trayPixmap() const { return m_trayPixmap; }
    bool isPhoneConnected() const { return m_connected; }

signals:
    void requestContextMenu();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

public slots:
    // Connection (pairdeskwidget.cpp)
    void slotOpenFileManager();
    void slotDisconnectPhone();
    void slotConnectSuccess(const QString& info, const QString& tesselId, qulonglong context);
    void slotPhoneMenuTriggered();
    void handleIsHasTransmission(bool flag);

    // Record writer (pairdeskwidget_records.cpp)
    void slotDealDBData(const DealData& data);

    // Prompts, reconnection, relay pop-ups and send progress (pairdeskwidget_prompts.cpp)
    void slotFolderNotUploadable();
    void slot_handletransmissionCancle(qulonglong id);
    void slotSendToPhoneBegin(const QString& taskId, const QString& type, const QString& name, qulonglong size);
    void slotSendToPhoneSuccess(qulonglong id);
    void slotConnectRetry();
    void slotRetrySuccess(uchar type);
    void slotRetryFailed();
    void slotCancelReconnect(bool bCancel);
    void slotNoMatched();
    void slotNoMatchedAccept();
    void slotPromptSaveFile();
    void slotLoseHeartbeat();
    void slotHandleShareTextOK(const QString& info, qulonglong context, qulonglong taskId);
    void slotHandlePictureOK(const QString& info, qulonglong context, qulonglong taskId);
    void slotHandleDocumentOK(const QString& info, qulonglong context, qulonglong taskId);
    void slotNoCatalogAuth();
    void slotNoUploadAuth();

    // Authorisation, access notice and discovery settings (pairdeskwidget_authorisation.cpp)
    void slotSettingDialog();
    void slotHandleDifferentTesselIdConnection(const QString& strMobileName, const QString& tesselId);
    void slotHandleComputerAccess(const QString& path);
    void slotHandleComputerAccessAuthApply();
    void slot_closeMobileAccessInfo();

    // Fast transfer, send side (pairdeskwidget_fasttransfersend.cpp)
    void slotFastTransShow(const QStringList& files, const QString& uuid);
    void slotFastTransDevList(const QString& devs);
    void slotFastTransDevListUpdate(const QString& devs);

    // Fast transfer, receive side (pairdeskwidget_fasttransferreceive.cpp)
    void slotShowZidedurEdedeReceiverConfirmDialog(qulonglong taskID, const QString& dev, int cnt, bool autoSave,
                                                   const QString& base64Top, const QString& base64Bottom, int fileType);
    void slotZidedurEdedeConfirm(bool recv, qulonglong taskid, const QString& dstDir);

private:
    // Connection (pairdeskwidget.cpp)
    void initConfigPath();
    void initUi();
    void createMenu();
    QWidgetAction* addMenuRow(const QString& iconPath, const QString& text);
    void removePhoneRow();
    void initListenDBus();
    void initConnections();
    void watchDaemon();
    void requestCurrentStatus();
    // Hands the reply of call to slot of the daemon receiver, which deletes the watcher.
    void watchReply(const QDBusPendingCall& call, void (DBUSControler::*slot)(QDBusPendingCallWatcher*));
    void listenCurrentStatus(bool listen);
    // The user ends the connection: "interrupt"(false, 0), then the disconnect at once.
    void userDisconnect();
    Zarn::Widget::YvDialog* makePhoneDialog();

    // Record writer (pairdeskwidget_records.cpp)
    friend class HandleDBDataThread;
    void startRecordWriter();
    void stopRecordWriter();
    void prepareRecordTable();
    void queueRecord(const DealData& data);
    // Operation 5 while connected, for the disconnects that the daemon does not report first.
    void queueUnfinishedFail();
    // On the record thread, before anything of this run: the indexes of the task ids and of the accounts' times, and
    // "FAIL" for the rows that a dock or daemon which ended left "SENDING" or "WAIT" ("PAUSE" rows stay paused).
    void settleEarlierRuns(RecordWriter& writer);
    // On the record thread: the statements of data, with tesselId the account that was connected when it was queued.
    void handleDBDatas(QList<SqlStatement>& statements, const DealData& data, const QString& tesselId);

    // Prompts (pairdeskwidget_prompts.cpp)
    void connectPrompts();
    void promptsOnConnected();
    void promptsOnDisconnected();
    // Ends the shown upload's dialog when its record fails or goes ("50001", "50002", "50006").
    void promptsOnRecordOperation(const DealData& data);
    // Reads "<group>/x" and "<group>/y" of "plugin-config.conf" as texts; x and y stay as passed when the file is
    // missing.
    void getConfigContext(const QString& group, QString& x, QString& y) const;
    // The prompt of kind, made once; shown and raised.
    PromptWidget* showPrompt(PromptType kind);
    PromptWidget* makePrompt(PromptType kind);
    // Deletes the prompt of kind when it exists (the empty-folder prompt when a fast transfer starts).
    void releasePrompt(PromptType kind);
    void closeReconnectReminder(bool cancel);
    // The window's remembered position in group, kept on the default screen, or fallback when none is remembered.
    QPoint rememberedPosition(const QWidget& window, const QString& group, const QPoint& fallback) const;
    // Shows popup at its remembered position, else cornerOffset away from the available area's far corner.
    void showRelayPopup(QWidget& popup, const QString& group, const QSize& cornerOffset);
    // The picture or document pop-up, made once, handed info through setLabel.
    template <typename Popup>
    void showFilePopup(OwnedWindow<Popup>& popup, void (Popup::*setLabel)(const QString&), const QString& info,
                       const QString& group);
    void showConnectNotice();
    // The shown windows that stand near the screen's corner: notices, pop-ups, the phone and send-progress dialogs.
    QList<QWidget*> shownCornerWindows() const;
    // Moves window to wanted, or where it covers neither another corner window nor an offer's dialog.
    void moveClear(QWidget& window, const QPoint& wanted);
    // Moves the corner windows that an offer's dialog now covers.
    void keepCornerWindowsClear();

    // Authorisation (pairdeskwidget_authorisation.cpp)
    void authorisationOnConnected();
    void authorisationOnDisconnected();
    void askAuthorisation(AUTHTYPE type, const QString& name, const QString& id);

    // Fast transfer, receive side (pairdeskwidget_fasttransferreceive.cpp)
    // Makes the receiver and connects it to the daemon's receiver and proxy.
    void connectFastTransferReceiver();

    // Connection
    std::unique_ptr<DBUSControler> m_dbusControler;
    std::unique_ptr<VerudaDovuzuzDBUSInterface> m_dbusInterface;
    std::unique_ptr<TransmissionWidget> m_transmissionWidget;
    QMenu* m_menu = nullptr;
    QPixmap m_trayPixmap;
    QFont m_normalFont;
    QFont m_strongFont;
    QString m_phoneName;
    QString m_tesselId;
    bool m_connected = false;
    bool m_listeningCurrentStatus = false;
    bool m_bIsHasTransmission = false;
    OwnedWindow<Zarn::Widget::YvDialog> m_phoneDialog;

    // Record writer
    HandleDBDataThread* m_recordThread = nullptr;

    // Prompts
    // Indexed by PromptType; FileReplacement is not used by the dock.
    std::array<OwnedWindow<PromptWidget>, 8> m_prompts;
    // The connected phone's link is being retried: from its first "40001" until the retry ends or the phone is
    // connected again.
    bool m_reconnecting = false;
    // The reconnection of this connection was given up: "interrupt"(true, 0) went out.
    bool m_reconnectCancelled = false;
    OwnedWindow<TextRelayWidget> m_textRelay;
    OwnedWindow<ImageRelayWidget> m_imageRelay;
    OwnedWindow<DocumentRelayWidget> m_documentRelay;
    // Closes the text pop-up a while after the latest text.
    QTimer* m_relayTimer = nullptr;
    // Closes the send-progress dialog a while after "Sending finished", unless another upload took it.
    QTimer* m_sendFinishedTimer = nullptr;
    OwnedWindow<ConnectSuccessDialog> m_connectNotice;

    // Authorisation
    OwnedWindow<ComputerAuthControl> m_authDialog;
    OwnedWindow<MobileCurrentAccessInfo> m_accessNotice;
    OwnedWindow<ConnectSettingDialog> m_settingDialog;

    // Fast transfer, send side
    OwnedWindow<BaseTransferDialog> m_sendDialog;

    // Fast transfer, receive side
    FastTransfer* m_fastTransfer = nullptr; // child of the applet
};
