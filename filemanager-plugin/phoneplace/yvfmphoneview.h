// YvfmPhoneView: the view that the host file manager shows for "plugin://phone/" and the paths below it: a stack of
// pages (loading, pairing, the phone's categories, albums), the history panel behind its side handle, navigation,
// folder listings with thumbnails, disconnection, and the uploads and history rows of the panel.
#pragma once

#include "iteminfo.h"
#include "qelu_file_manager/yvfmbaseview.h"
#include "transmissiondatainfo.h"

#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include <optional>

class BackgroundQueue;
class DBUSControler;
class DisconnectWidget;
class MobileAlbumView;
class MyLabel;
class PhoneView;
class QSplitter;
class QSplitterHandle;
class QStackedWidget;
class TransmissionRecordWidget;
class UnconnectPhoneWidget;
class VerudaDovuzuzDBUSInterface;

namespace Zarn {
namespace Widget {
class YvDialog;
} // namespace Widget
} // namespace Zarn

// Answers of the daemon are taken by context id, the address of the newest page the view made (its pairing page
// at first, then each category or album page); a listing page only while its album page is current.
class YvfmPhoneView : public QWidget, public qelu_file_manager::YvfmBaseView
{
    Q_OBJECT

public:
    YvfmPhoneView();
    ~YvfmPhoneView() override;

    QWidget* widget() const override;
    YvUrl rootUrl() const override;
    ViewState viewState() const override;
    // false for a URL of another place; a URL other than the current one is opened.
    bool setRootUrl(const YvUrl& url) override;
    QList<QAction*> toolBarActionList() const override;
    void refresh() override;

    // Opens the page of a URL of the place; without a phone, leads back to the root unless another view of the
    // process is connected.
    void handleRootUrl(const YvUrl& url);

    // Whether a view of this process is connected to the phone.
    static void setloadPluginMenuStatus(bool connected);
    static bool queryloadPluginMenuStatus();

    // Sends the local files and folders that urls name to the phone, without a view; target is not used. Other
    // URLs and missing files are left out. The files go once listed, off the GUI thread: fewer than 3 one by one,
    // more as one batch; none is reported to the daemon. The drop is taken at once (true).
    static bool dropFileToPhone(const QList<YvUrl>& urls, const YvUrl& target);

    // "plugin-config.conf": made with the panel shown when missing; the panel's state and draft text.
    void initConfigPath();
    bool getConfigContext();
    void setConfigContext(bool shown);

public slots:
    // Opens the category or album of that display name.
    void slot_go_widget(const QString& name);
    // One page of a folder listing.
    void slot_handleCallbackValue(const QStringList& valueList, qulonglong context);
    void slotHandelDisconnectBegin();
    void slot_handleDisconnect();
    void slot_handlePhoneViewDisconnect();
    void showDisconnectingDialog();

    void slot_handleUploadInsertData(const QString& taskId, const QString& type, const QString& path,
                                     qulonglong batchSize, qulonglong context);
    void slot_handleBeginSendtoPhone(const QString& taskId, const QString& type, const QString& name, qulonglong size);
    void slot_handleSendtoPhoneOK();
    void slot_handletransmissionCancle(qulonglong id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private slots:
    void slotChangeWidget(int status, const QString& info, qulonglong context);
    void slotConnectSucces(const QString& name, const QString& tesselId, qulonglong context);
    void slotDisconnectConfirmed();
    void slotDisconnectDialogFinished();
    void slotNoMatched();
    void slotThumbnailRequest();
    void slotThumbnailIntervalEnded();
    void slotSideHandlePressed();

private:
    void initUi();
    QWidget* initPagePart();
    void initHistoryPanel();
    void initListenDBUS();
    void askCurrentStatus();
    void watchDaemon();
    void initConnections();

    void showCategoryPage();
    // Asks the daemon whether the phone is of the desktop's account, for the page's tiles.
    void askSameAccount(PhoneView* page);
    // Closes the page's menus and dialogs and deletes it later; nothing for none.
    void releasePage(QWidget* page);
    // Asks the listing of "/" with the current id, so that the daemon drops the thumbnail work of the page left.
    void dropPageWork(const char* logLine);
    // Takes page as the page of the view's newest requests.
    void takeContext(QObject* page);
    void askVisibleThumbnails();
    // Whether a listing page of context is for the album page shown.
    bool isCurrentListing(qulonglong context) const;
    void showListedItems(const QList<ItemInfo>& items, qulonglong context);
    PhoneView* currentCategoryPage() const;
    void updateCategoryPageWidth();
    void giveHandleLook(bool panelOpen);
    void closeDisconnectingDialog();
    void closeSessionWindows();

    void handleComputerSendToPhone(const QString& info, const QString& type, const QString& taskId, qulonglong size,
                                   const QString& status);
    void setupPanelForConnection(qulonglong context);
    // The panel reads the stored records when it is open with an empty list, once a phone connected.
    void readRecordsIfEmpty();
    void countPanel(bool open);

    QWidget* m_widget = nullptr;
    QStackedWidget* m_stackedWidget = nullptr;
    UnconnectPhoneWidget* m_unconnectWidget = nullptr;
    PhoneView* m_phoneView = nullptr; // page 1
    YvUrl m_rootUrl;
    VerudaDovuzuzDBUSInterface* m_dbusInterface = nullptr;
    DBUSControler* m_dbusControler = nullptr;
    bool m_thumbnailMode = true;
    QPointer<MobileAlbumView> m_albumView;
    // The category page of the latest visit of the root, when it is not page 1.
    QPointer<PhoneView> m_rootPage;
    // The cache folder of the album page, with a final "/".
    QString m_albumCachePath;
    quint64 m_widgetID = 0;
    quint64 m_sendingTaskId = 0;
    bool m_isConnected = false;
    QString m_phoneName;
    QString m_phoneTesselId;
    Zarn::Widget::YvDialog* m_disconnectingDialog = nullptr;
    QTimer m_disconnectWait;
    DisconnectWidget* m_disconnectWidget = nullptr;
    TransmissionRecordWidget* m_transmissionWidget = nullptr;
    MyLabel* m_sideHandle = nullptr;
    QSplitter* m_splitter = nullptr;
    QSplitterHandle* m_splitterHandle = nullptr;
    bool m_firstListing = false;
    // Works out the items of listing pages.
    BackgroundQueue* m_listingQueue = nullptr;
    bool m_recordsReadable = false;
    // The category page's width before the panel was closed; 0 for none.
    int m_categoryPageWidth = 0;
    // Whether this view's open panel is counted by the daemon (transWidgetOpt).
    bool m_panelCounted = false;

    // Thumbnails asked since the last listing of "/", by phone path, and the pause between two rounds of asking.
    QSet<QString> m_askedThumbnails;
    QTimer m_thumbnailInterval;
    bool m_thumbnailRoundPending = false;

    static bool neededReloadPluginMenu;
};
