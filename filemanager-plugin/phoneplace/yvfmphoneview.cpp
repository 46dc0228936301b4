// YvfmPhoneView: construction, the host's operations, the daemon's status answers, resizing and destruction.
#include "yvfmphoneview.h"

#include "album/mobilealbumview.h"
#include "backgroundqueue.h"
#include "clientsettings.h"
#include "daemonsessionwatch.h"
#include "daemonwatch.h"
#include "dbuscontroler.h"
#include "disconnectwidget.h"
#include "history/mylabel.h"
#include "history/operatetransmissionrecorddbthread.h"
#include "history/transmissionrecordwidget.h"
#include "loadingwidget.h"
#include "phoneview.h"
#include "sharppixmap.h"
#include "unconnectphonewidget.h"
#include "utils.h"
#include "verudadovuzuzdbusinterface.h"

#include "zarn/widget/yvdialog.h"

#include <QCloseEvent>
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDebug>
#include <QHBoxLayout>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Puts the place's pages and the history panel into one widget and lets the daemon's answers
// decide what is seen. Broadcasts and replies arrive at the D-Bus receiver, which passes them as
// Qt signals to the view, the pairing page or the panel. Status answers carry a context that is
// compared with m_widgetID, so that several views can share one daemon. m_rootUrl remembers the
// page the host asked for, and a successful connection opens it.
const QString kRootUrl = QStringLiteral("plugin://phone/");
// Below this width of the main widget the splitter's handle cannot be dragged.
constexpr int kHandleMinimumWidth = 500;

// Indexes into m_stackedWidget, so they must follow the order of the addWidget() calls in initUi.
// The loading page comes third and is selected by pointer, not by index.
enum Page
{
    PairingPage = 0,
    CategoryPage = 1,
};

// The two statuses that slotChangeWidget treats apart; any other one just shows the pairing page.
enum Status
{
    WaitingForPhone = 1,
    Connected = 4,
};

// The font file is large: once per process, not once per view.
void registerSharedFont()
{
    static const int font = Utils::addSharedFont();
    Q_UNUSED(font)
}

} // namespace

// One flag for the whole process: the view that wrote it last decides for all views.
bool YvfmPhoneView::neededReloadPluginMenu = false;

YvfmPhoneView::YvfmPhoneView() : QWidget(nullptr)
{
    qInfo().noquote() << QStringLiteral("YvfmPhoneView构造函数");
    registerSharedFont();
    Utils::instance()->setTableName(QStringLiteral("pairdesk_record"));
    initConfigPath();

    // Stands in for an end of the session that is not reported: once started and run out, it
    // resets the view through the same slot as sig_disconnectOK.
    m_disconnectWait.setSingleShot(true);
    m_disconnectWait.setInterval(ClientSettings::instance().disconnectWaitMs());
    connect(&m_disconnectWait, &QTimer::timeout, this, [this] {
        qInfo() << "YvfmPhoneView: no end of the session reported, the view resets";
        slot_handleDisconnect();
    });
    m_thumbnailInterval.setSingleShot(true);
    m_thumbnailInterval.setInterval(ClientSettings::instance().thumbnailRequestIntervalMs());
    connect(&m_thumbnailInterval, &QTimer::timeout, this, &YvfmPhoneView::slotThumbnailIntervalEnded);
    m_listingQueue = new BackgroundQueue(this);

    DaemonSessionWatch::start();
    // The order counts. initListenDBUS connects to m_transmissionWidget and sends m_widgetID, both
    // set by initUi; initConnections then needs the receiver that initListenDBUS creates.
    initUi();
    initListenDBUS();
    initConnections();
}

YvfmPhoneView::~YvfmPhoneView()
{
    // A view without a panel, or with its panel open, leaves the panel shown for the next view.
    const bool panelShown = !m_transmissionWidget || !m_transmissionWidget->isHidden();
    countPanel(false);
    setConfigContext(panelShown);

    qInfo() << "~YvfmPhoneView before close phoneview widget,delete all thumbnail task";
    m_dbusInterface->listCatalogs(QStringLiteral("/"), m_widgetID);

    if (m_disconnectingDialog) {
        // Cuts the dialog off first, so that nothing it emits while being deleted runs a slot of a
        // view that is half torn down.
        disconnect(m_disconnectingDialog, nullptr, this, nullptr);
        delete m_disconnectingDialog;
    }
    // Deleting the parts below can still resize m_widget or send it events; without the filter
    // they no longer reach eventFilter.
    m_widget->removeEventFilter(this);
    // The side handle and the pairing page sit inside m_widget, so they must go before it. A
    // deleted child leaves its parent's list by itself; the other way round m_widget would delete
    // them first and these lines would delete them again.
    delete m_sideHandle;
    delete m_unconnectWidget;
    delete m_dbusInterface;
    delete m_dbusControler;
    delete m_albumView.data();
    delete m_widget;
    delete m_disconnectWidget;
}

void YvfmPhoneView::initUi()
{
    // The host gets this widget through widget(), not the view object. The view therefore learns
    // of size changes only through the event filter.
    m_widget = new QWidget;
    m_widget->installEventFilter(this);

    m_stackedWidget = new QStackedWidget;
    auto* loadingPage = new LoadingWidget(m_stackedWidget);
    m_phoneView = new PhoneView;
    m_rootUrl = YvUrl(kRootUrl);
    connect(m_phoneView, &PhoneView::sig_goWidget, this, &YvfmPhoneView::slot_go_widget);
    connect(m_phoneView, &PhoneView::sig_disconnect, this, &YvfmPhoneView::slot_handlePhoneViewDisconnect);
    m_unconnectWidget = new UnconnectPhoneWidget;
    m_unconnectWidget->setMinimumWidth(50);
    m_unconnectWidget->setMaximumWidth(3000);
    m_stackedWidget->addWidget(m_unconnectWidget);
    m_stackedWidget->addWidget(m_phoneView);
    m_stackedWidget->addWidget(loadingPage);
    // Before the daemon has answered, neither the pairing page nor the category page would be
    // right, so the loading page stands in until a page is chosen.
    m_stackedWidget->setCurrentWidget(loadingPage);
    // Sets m_widgetID, which the first status question in initListenDBUS sends along.
    takeContext(m_unconnectWidget);

    m_splitter = new QSplitter(Qt::Horizontal);
    // The page part becomes index 0 and the panel index 1, which the stretch factors below count
    // on.
    m_splitter->addWidget(initPagePart());
    initHistoryPanel();
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setMinimumWidth(420);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(1);
    // Handle 1 is the one between the two parts; QSplitter keeps handle 0 hidden. It exists only
    // once both parts have been added.
    m_splitterHandle = m_splitter->handle(1);
    QPalette handlePalette = m_splitterHandle->palette();
    handlePalette.setColor(QPalette::Window, QColor::fromRgbF(0, 0, 0, 0.1));
    m_splitterHandle->setPalette(handlePalette);
    m_splitterHandle->setAutoFillBackground(true);
    connect(m_splitter, &QSplitter::splitterMoved, this, &YvfmPhoneView::updateCategoryPageWidth);

    auto* layout = new QVBoxLayout(m_widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);

    // Both stay hidden without a phone; slotConnectSucces shows the side handle and sets up the
    // panel.
    m_transmissionWidget->hide();
    m_sideHandle->hide();
}

// The page stack with the side handle at its right.
QWidget* YvfmPhoneView::initPagePart()
{
    auto* part = new QWidget;
    auto* row = new QHBoxLayout(part);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_stackedWidget);

    m_sideHandle = new MyLabel;
    giveHandleLook(false);
    connect(m_sideHandle, &MyLabel::sig_mouseLeftPress, this, &YvfmPhoneView::slotSideHandlePressed);
    auto* handleColumn = new QVBoxLayout;
    handleColumn->setContentsMargins(0, 0, 0, 0);
    handleColumn->addWidget(m_sideHandle);
    row->addLayout(handleColumn);
    return part;
}

void YvfmPhoneView::initHistoryPanel()
{
    m_transmissionWidget = new TransmissionRecordWidget(m_splitter);
    m_transmissionWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_splitter->addWidget(m_transmissionWidget);
}

// Closed: the phone picture that invites to open the panel; open: a half circle at the panel's edge.
void YvfmPhoneView::giveHandleLook(bool panelOpen)
{
    // The size is set first because the picture is then made for m_sideHandle->size().
    m_sideHandle->setFixedSize(panelOpen ? QSize(25, 50) : QSize(63, 81));
    const QString picture =
        panelOpen ? QStringLiteral(":/images/halfcircle_t.svg") : QStringLiteral(":/images/phonelabel1_t.png");
    m_sideHandle->setPixmap(SharpPixmap::fromFile(picture, m_sideHandle->size(), m_sideHandle->devicePixelRatioF()));
}

void YvfmPhoneView::initListenDBUS()
{
    qInfo() << "initListenDBUS";
    m_dbusControler = new DBUSControler;
    DBUSControler* receiver = m_dbusControler;
    connect(receiver, &DBUSControler::sigChangeWidget, this, &YvfmPhoneView::slotChangeWidget);
    connect(receiver, &DBUSControler::sigConnectSucces, this, &YvfmPhoneView::slotConnectSucces);
    connect(receiver, &DBUSControler::sig_value, this, &YvfmPhoneView::slot_handleCallbackValue);
    connect(receiver, &DBUSControler::sigDisconnectBegin, this, &YvfmPhoneView::slotHandelDisconnectBegin);
    connect(receiver, &DBUSControler::sig_disconnectOK, this, &YvfmPhoneView::slot_handleDisconnect);
    connect(receiver, &DBUSControler::sig_beginSendtoPhone, this, &YvfmPhoneView::slot_handleBeginSendtoPhone);
    connect(receiver, &DBUSControler::sig_sendtoPhoneOK, this, &YvfmPhoneView::slot_handleSendtoPhoneOK);
    connect(receiver, &DBUSControler::sigUploadInsertData, this, &YvfmPhoneView::slot_handleUploadInsertData);

    TransmissionRecordWidget* panel = m_transmissionWidget;
    connect(receiver, &DBUSControler::sig_shareTextOK, panel, &TransmissionRecordWidget::slot_handleShareTextOK);
    connect(receiver, &DBUSControler::sig_phonePictureOK, panel, &TransmissionRecordWidget::slot_handlePhonePictureOK);
    connect(receiver, &DBUSControler::sig_phoneFilesOK, panel, &TransmissionRecordWidget::slot_handlePhoneFilesOK);
    connect(receiver, &DBUSControler::sig_phoneVideoOK, panel, &TransmissionRecordWidget::slot_handlePhoneVideoOK);
    connect(receiver, &DBUSControler::sigSendtoPhonrProgress, panel,
            &TransmissionRecordWidget::slot_handleSendtoPhonrProgress);
    connect(receiver, &DBUSControler::sig_sendShareTextToPhoneSuccess, panel,
            &TransmissionRecordWidget::slot_handleSendShareTextToPhoneSuccess);
    connect(receiver, &DBUSControler::sig_sendShareTextToPhoneFail, panel,
            &TransmissionRecordWidget::slot_handleSendShareTextToPhoneFail);
    connect(receiver, &DBUSControler::sig_transmissionDetele, panel,
            &TransmissionRecordWidget::slot_handleTransmissionDetele);
    // The view is connected to this signal too, further up. Qt calls slots in the order of
    // connection, so the view's slot runs before the panel's.
    connect(receiver, &DBUSControler::sig_sendtoPhoneOK, panel,
            &TransmissionRecordWidget::slot_handleSendShareFileToPhoneSuccess);

    m_dbusInterface =
        new VerudaDovuzuzDBUSInterface(ClientSettings::instance().daemonService(),
                                       QStringLiteral("/daemon/fileservice"), QDBusConnection::sessionBus());
    // SLOT() turns the signature into text, so the compiler does not notice when it differs from
    // the receiver's slot. A changed parameter there must be changed here as well.
    m_dbusInterface->listenSignal(QStringLiteral("sigListCatalog"), receiver,
                                  SLOT(listCatalogCallback(QStringList, qulonglong)));
    m_dbusInterface->listenSignal(QStringLiteral("sigCurrentStatus"), receiver,
                                  SLOT(currentStatusCallback(int, QString, QString, qulonglong)));
    m_dbusInterface->listenSignal(QStringLiteral("SigInterruptRequest"), receiver,
                                  SLOT(disconnectBeginCallback(int, QString, qulonglong)));
    m_dbusInterface->listenSignal(QStringLiteral("SigInterrupt"), receiver,
                                  SLOT(disconnectCallback(int, QString, qulonglong)));
    m_dbusInterface->listenSignal(QStringLiteral("sigTransferResult"), receiver,
                                  SLOT(downloadCallback(TransferResult, qulonglong)));
    // A second subscription to the same signal: one transfer result runs both slots of the
    // receiver.
    m_dbusInterface->listenSignal(QStringLiteral("sigTransferResult"), receiver,
                                  SLOT(showRelayDialogCallback(TransferResult, qulonglong)));
    // The reply comes through the event loop, not within this call, so the connections made
    // afterwards, here and in initConnections, are still in time.
    askCurrentStatus();
    watchDaemon();

    connect(receiver, &DBUSControler::sigSendFileToPhoneFail, panel,
            &TransmissionRecordWidget::slot_handleSendShareFileToPhoneFail);
}

void YvfmPhoneView::askCurrentStatus()
{
    // The receiver is also the watcher's parent, so a reply still outstanding when the view is
    // destroyed is dropped with it. m_widgetID is read at each call, which gives a restarted
    // daemon the page's present id.
    auto* watcher = new QDBusPendingCallWatcher(m_dbusInterface->currentStatus(m_widgetID), m_dbusControler);
    connect(watcher, &QDBusPendingCallWatcher::finished, m_dbusControler, &DBUSControler::currentStatusFinish);
}

// A daemon that leaves ends the session as SigInterrupt does; one that comes, at start or after a restart, is asked
// for its status with the view's current id.
void YvfmPhoneView::watchDaemon()
{
    auto* watch = new DaemonWatch(*m_dbusInterface, this);
    connect(watch, &DaemonWatch::left, this, &YvfmPhoneView::slot_handleDisconnect);
    connect(watch, &DaemonWatch::arrived, this, &YvfmPhoneView::askCurrentStatus);
}

void YvfmPhoneView::initConnections()
{
    connect(m_dbusControler, &DBUSControler::sigQRcodeInfo, m_unconnectWidget,
            &UnconnectPhoneWidget::slotSetQRcodeInfo);
    connect(m_dbusControler, &DBUSControler::sigConnecting, m_unconnectWidget, &UnconnectPhoneWidget::slotConnecting);
    connect(m_dbusControler, &DBUSControler::sigConnectFailed, m_unconnectWidget,
            &UnconnectPhoneWidget::slotConnectFailed);
    connect(m_dbusControler, &DBUSControler::sigNoCatalogAuth, this, [this] { requestCdTo(YvUrl(kRootUrl)); });
    connect(m_dbusControler, &DBUSControler::sigNoMatched, this, &YvfmPhoneView::slotNoMatched);
}

QWidget* YvfmPhoneView::widget() const
{
    return m_widget;
}

YvUrl YvfmPhoneView::rootUrl() const
{
    return m_rootUrl;
}

qelu_file_manager::YvfmBaseView::ViewState YvfmPhoneView::viewState() const
{
    return ViewIdle;
}

bool YvfmPhoneView::setRootUrl(const YvUrl& url)
{
    if (url.scheme() != QLatin1String("plugin") || url.host(QUrl::FullyDecoded) != QLatin1String("phone")) {
        return false;
    }
    // A page's cache folder is named after its path: no path may lead out of the cache.
    const QStringList segments = url.path(QUrl::FullyDecoded).split(QLatin1Char('/'));
    // Whole segments are compared after decoding: "/a/%2E%2E/b" is refused like "/a/../b", while
    // "/a..b" passes.
    if (segments.contains(QStringLiteral(".")) || segments.contains(QStringLiteral(".."))) {
        qInfo() << "YvfmPhoneView::setRootUrl: a path with dot segments is no page of the place";
        return false;
    }
    // The URL counts as accepted, but nothing is loaded again. m_rootUrl starts as the place's
    // root, so a host that first sets the root ends here.
    if (url == m_rootUrl) {
        return true;
    }
    // Stored before it is handled, whether or not a phone is connected, so that slotConnectSucces
    // can open it later.
    m_rootUrl = url;
    handleRootUrl(url);
    return true;
}

QList<QAction*> YvfmPhoneView::toolBarActionList() const
{
    return {};
}

void YvfmPhoneView::refresh() {}

void YvfmPhoneView::setloadPluginMenuStatus(bool connected)
{
    neededReloadPluginMenu = connected;
}

bool YvfmPhoneView::queryloadPluginMenuStatus()
{
    return neededReloadPluginMenu;
}

void YvfmPhoneView::slotChangeWidget(int status, const QString& info, qulonglong context)
{
    // Only the view's own id passes; unlike slotConnectSucces, a context of 0 is ignored here.
    if (context != m_widgetID) {
        return;
    }
    // Just turns the page; the phone's name, the side handle and the panel are the work of
    // slotConnectSucces.
    if (status == Connected) {
        m_stackedWidget->setCurrentIndex(CategoryPage);
        return;
    }
    // Status 1 shows the pairing page and opens its dialog; a status such as 2 shows the page
    // alone.
    m_stackedWidget->setCurrentIndex(PairingPage);
    if (status == WaitingForPhone) {
        m_unconnectWidget->showLoginDialog(info);
    }
}

void YvfmPhoneView::slotConnectSucces(const QString& name, const QString& tesselId, qulonglong context)
{
    qWarning() << "m_widgetID" << m_widgetID << "context" << context;
    // Context 0 is taken by every view, as an answer meant for no view in particular. It cannot be
    // mistaken for a view's own id, which is the address of an existing page.
    if (context != m_widgetID && context != 0) {
        return;
    }
    m_isConnected = true;
    setloadPluginMenuStatus(true);
    m_unconnectWidget->slotConnectSucces();
    m_stackedWidget->setCurrentIndex(CategoryPage);
    m_sideHandle->show();

    m_phoneName = name;
    m_phoneTesselId = tesselId;
    qInfo() << "YvfmPhoneView sigConnectSucces" << name << tesselId;
    // Utils is shared by the process, so these values are those of the phone reported last, while
    // m_phoneName and m_phoneTesselId belong to this view.
    Utils::instance()->setMobileName(name);
    Utils::instance()->setMobileTesselId(tesselId);

    m_phoneView->setPhoneInfo(name);
    askSameAccount(m_phoneView);
    setupPanelForConnection(context);

    // Opens the page that was asked for before the phone was there. The root needs no such step,
    // as the category page is already up.
    if (m_rootUrl != YvUrl(kRootUrl) && !m_rootUrl.isEmpty()) {
        handleRootUrl(m_rootUrl);
    }
}

PhoneView* YvfmPhoneView::currentCategoryPage() const
{
    // Null while the pairing or loading page is up, and updateCategoryPageWidth then does nothing.
    return qobject_cast<PhoneView*>(m_stackedWidget->currentWidget());
}

// Runs after a drag of the splitter as well as after a resize of m_widget, since either changes
// the page's width.
void YvfmPhoneView::updateCategoryPageWidth()
{
    if (PhoneView* page = currentCategoryPage()) {
        page->setPhoneInfoWidth(page->width());
    }
}

bool YvfmPhoneView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_widget && event->type() == QEvent::Resize) {
        // At 499 px the handle is locked, from 500 px on it can be dragged. The event is only
        // observed and still reaches m_widget.
        m_splitterHandle->setEnabled(m_widget->width() >= kHandleMinimumWidth);
        updateCategoryPageWidth();
    }
    return QWidget::eventFilter(watched, event);
}

void YvfmPhoneView::closeEvent(QCloseEvent* event)
{
    qInfo() << "YvfmPhoneView::closeEvent";
    QWidget::closeEvent(event);
}

void YvfmPhoneView::takeContext(QObject* page)
{
    // The page's address serves as the id: no two living pages of the process share it, and when
    // another page takes over, answers to the former one no longer match. The step through
    // quintptr widens a 32-bit address cleanly to the 64-bit D-Bus argument.
    m_widgetID = quint64(reinterpret_cast<quintptr>(page));
}
