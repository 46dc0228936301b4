// PairdeskWidget: construction, tray icon, menu, daemon subscriptions, connecting, disconnecting, phone dialog.
#include "pairdeskwidget.h"

#include "centredrow.h"
#include "clientlog.h"
#include "clientsettings.h"
#include "daemonwatch.h"
#include "dbuscontroler.h"
#include "dockpaths.h"
#include "elidedlabel.h"
#include "fittingsize.h"
#include "menuwidget.h"
#include "phoneplace.h"
#include "sharppixmap.h"
#include "transmissionwidget.h"
#include "utils.h"
#include "verudadovuzuzdbusinterface.h"

#include "zarn/gui/yvguiapplicationhelper.h"
#include "zarn/widget/yvdialog.h"
#include "zarn/widget/yvlabel.h"
#include "zarn/widget/yvsuggestbutton.h"
#include "zarn/widget/yvverticalline.h"

#include <QDBusPendingCallWatcher>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QVBoxLayout>
#include <QWidgetAction>

using Zarn::Gui::YvGuiApplicationHelper;
using Zarn::Widget::YvDialog;

// Resources of a static library are registered by hand, from the global namespace; the shared font is added
// once per process.
static void registerDockResources()
{
    // The initialiser of a local static runs on the first call only, so a second applet in the
    // process finds the images and the font in place.
    static const bool registered = [] {
        Q_INIT_RESOURCE(dockimages);
        Utils::addSharedFont();
        return true;
    }();
    Q_UNUSED(registered)
}

namespace {

// The same text serves for subscribing and for unsubscribing, which must name the same slot. SLOT
// makes a plain string, so a changed signature in DBUSControler still compiles and the mismatch
// shows only at run time.
const char* const kCurrentStatusSlot = SLOT(currentStatusCallback(int, QString, QString, qulonglong));

// The daemon signals the applet's receiver listens to besides "sigCurrentStatus", which it listens to only while
// no phone is connected.
struct Subscription
{
    const char* name;
    const char* slot;
};
// "sigTransferResult" stands here three times because three slots handle it, each through a
// subscription of its own.
const Subscription kSubscriptions[] = {
    {"SigInterrupt", SLOT(disconnectCallback(int, QString, qulonglong))},
    {"sigTransferResult", SLOT(foldeNotUploadableCallback(TransferResult, qulonglong))},
    {"sigTransferResult", SLOT(showRelayDialogCallback(TransferResult, qulonglong))},
    {"sigTransferResult", SLOT(downloadCallback(TransferResult, qulonglong))},
    {"sigDifferentTesselIdConnectionRequest", SLOT(differentTesselIdConnectionCallback(QString, QString))},
    {"sigFastTransShow", SLOT(fastTransCallback(QStringList, QString))},
    {"sigDevList", SLOT(fastTransDevListCallback(QString))},
    {"sigDevListUpdate", SLOT(fastTransDevListUpdateCallback(QString))},
};

// Also the index of the phone's row: createMenu adds rows 0 and 1, and removePhoneRow deletes
// everything from index 2 on. A further fixed row in createMenu needs this number raised, or it
// goes with the phone's row.
constexpr int kMenuRowsWithoutPhone = 2;
constexpr int kTrayIconSide = 30;

QLabel* centredLabel(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new Zarn::Widget::YvLabel(parent);
    showElided(label, text);
    label->setFont(font);
    label->setMinimumSize(200, 20);
    label->setAlignment(Qt::AlignCenter);
    label->setForegroundRole(QPalette::ToolTipText);
    return label;
}

} // namespace

// The steps build on each other: initUi makes the controller and the bus interface, initListenDBus
// subscribes the controller to the daemon, and initConnections ties the controller's signals to
// the applet. The first status request goes out before those connections exist, but its reply is
// handled from the event loop, by which time they do.
PairdeskWidget::PairdeskWidget(QWidget* parent) : QWidget(parent)
{
    registerDockResources();
    m_normalFont = Utils::getFont(14, QFont::Normal);
    m_strongFont = Utils::getFont(14, QFont::DemiBold);
    initConfigPath();
    initUi();
    initListenDBus();
    initConnections();
    startRecordWriter();
}

PairdeskWidget::~PairdeskWidget()
{
    // Has to happen while the applet is still whole: HandleDBDataThread keeps a pointer to it and
    // calls its prepareRecordTable and settleEarlierRuns.
    stopRecordWriter();
}

void PairdeskWidget::initConfigPath()
{
    const QString folder = DockPaths::configFolder();
    // mkpath also succeeds for a folder that already exists. A failure is only logged here; the
    // isDir test below decides whether to go on.
    if (!QDir().mkpath(folder)) {
        qCWarning(clientLog) << "mkdir vorlen-pairdesk config path is failed!";
    }
    if (!QFileInfo(folder).isDir()) {
        qCWarning(clientLog) << "initConfigPath fail";
        return;
    }
    const QString path = DockPaths::connectSettingFile();
    // Defaults are written only where there is no file yet, so settings changed later survive the
    // next start.
    if (QFileInfo::exists(path)) {
        return;
    }
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(QStringLiteral("lan_discovered"), 2);
    settings.setValue(QStringLiteral("wan_discovered"), 1);
}

void PairdeskWidget::initUi()
{
    createMenu();
    m_dbusControler = std::make_unique<DBUSControler>();
    m_dbusInterface = std::make_unique<VerudaDovuzuzDBUSInterface>(ClientSettings::instance().daemonService(),
                                                                   QStringLiteral("/daemon/fileservice"),
                                                                   QDBusConnection::sessionBus());
    m_transmissionWidget = std::make_unique<TransmissionWidget>();
}

// The menu is a popup window of its own; the applet parents it only to own it.
void PairdeskWidget::createMenu()
{
    m_menu = new QMenu(this);
    connect(addMenuRow(QStringLiteral(":/images/new-action-setting.svg"), tr("Discovery settings")),
            &QAction::triggered, this, &PairdeskWidget::slotSettingDialog);
    connect(addMenuRow(QStringLiteral(":/images/action-pic.svg"), tr("My phone")), &QAction::triggered, this,
            &PairdeskWidget::slotOpenFileManager);
}

QWidgetAction* PairdeskWidget::addMenuRow(const QString& iconPath, const QString& text)
{
    // The menu owns the action and the action owns its default widget, so deleting the action in
    // removePhoneRow deletes the MenuWidget as well.
    auto* action = new QWidgetAction(m_menu);
    action->setDefaultWidget(new MenuWidget(QIcon(iconPath), text, false));
    m_menu->addAction(action);
    return action;
}

void PairdeskWidget::removePhoneRow()
{
    // A copy of the list, so removing actions does not shift the indexes. With a phone it holds
    // three actions and the one at index 2 goes; without one it holds two and the loop does not
    // run.
    const QList<QAction*> actions = m_menu->actions();
    for (int i = kMenuRowsWithoutPhone; i < actions.size(); ++i) {
        m_menu->removeAction(actions.at(i));
        // removeAction only takes the action out of the menu; without the delete, each connection
        // would leave a row behind as a child of the menu.
        delete actions.at(i);
    }
}

void PairdeskWidget::initListenDBus()
{
    // Subscribed before requestCurrentStatus asks, so a change that comes between the question and
    // its answer is not lost.
    listenCurrentStatus(true);
    for (const Subscription& subscription : kSubscriptions) {
        if (!m_dbusInterface->listenSignal(QLatin1String(subscription.name), m_dbusControler.get(),
                                           subscription.slot)) {
            // A refused subscription costs only that signal; the loop goes on with the others.
            qWarning() << "PairdeskWidget: cannot listen to" << subscription.name;
        }
    }
    watchDaemon();
    // The subscriptions report only what happens from now on, so the state at the start has to be
    // asked for.
    requestCurrentStatus();
}

// The bus refuses a second identical subscription and the removal of a missing one.
void PairdeskWidget::listenCurrentStatus(bool listen)
{
    if (listen == m_listeningCurrentStatus) {
        return;
    }
    const QString name = QStringLiteral("sigCurrentStatus");
    const bool done = listen ? m_dbusInterface->listenSignal(name, m_dbusControler.get(), kCurrentStatusSlot)
                             : m_dbusInterface->ignoreSignal(name, m_dbusControler.get(), kCurrentStatusSlot);
    if (done) {
        // The flag follows the bus, not the wish: after a failed call it keeps its old value, and
        // the next call with the same argument tries again.
        m_listeningCurrentStatus = listen;
    } else {
        qWarning() << "PairdeskWidget: cannot" << (listen ? "listen to" : "ignore") << name;
    }
}

void PairdeskWidget::watchDaemon()
{
    auto* watch = new DaemonWatch(*m_dbusInterface, this);
    // The same two steps as in userDisconnect, in the same order, but without the interrupt call,
    // as the daemon that would answer it is gone. When a daemon arrives, its state is asked for
    // anew.
    connect(watch, &DaemonWatch::left, this, [this] {
        queueUnfinishedFail();
        slotDisconnectPhone();
    });
    connect(watch, &DaemonWatch::arrived, this, &PairdeskWidget::requestCurrentStatus);
}

void PairdeskWidget::requestCurrentStatus()
{
    watchReply(m_dbusInterface->currentStatus(0), &DBUSControler::currentStatusFinish);
}

void PairdeskWidget::watchReply(const QDBusPendingCall& call, void (DBUSControler::*slot)(QDBusPendingCallWatcher*))
{
    // The watcher is a child of the controller, so it cannot outlive the object that handles the
    // reply. Connecting after its creation is early enough even for a finished call, since the
    // watcher reports from the event loop.
    auto* watcher = new QDBusPendingCallWatcher(call, m_dbusControler.get());
    connect(watcher, &QDBusPendingCallWatcher::finished, m_dbusControler.get(), slot);
}

// Runs once, from the constructor: a second run would make each connection again, and the slots
// would then run twice for one signal.
void PairdeskWidget::initConnections()
{
    DBUSControler* controler = m_dbusControler.get();
    connect(controler, &DBUSControler::sigConnectSucces, this, &PairdeskWidget::slotConnectSuccess);
    connect(controler, &DBUSControler::sig_disconnectOK, this, &PairdeskWidget::slotDisconnectPhone);
    connect(controler, &DBUSControler::sigFolderNotUploadable, this, &PairdeskWidget::slotFolderNotUploadable);
    connect(controler, &DBUSControler::sig_beginSendtoPhone, this, &PairdeskWidget::slotSendToPhoneBegin);
    connect(controler, &DBUSControler::sigDealDBData, this, &PairdeskWidget::slotDealDBData);
    connect(controler, &DBUSControler::sig_sendtoPhoneOK, this, &PairdeskWidget::slotSendToPhoneSuccess);
    connect(controler, &DBUSControler::sigTransConnectFailed, this, &PairdeskWidget::slotConnectRetry);
    connect(controler, &DBUSControler::sigConnectRetrySuccess, this, &PairdeskWidget::slotRetrySuccess);
    connect(controler, &DBUSControler::sigConnectRetryFailed, this, &PairdeskWidget::slotRetryFailed);
    connect(controler, &DBUSControler::sigNoMatched, this, &PairdeskWidget::slotNoMatched);
    connect(controler, &DBUSControler::sigSaveFile, this, &PairdeskWidget::slotPromptSaveFile);
    connect(controler, &DBUSControler::sigLoseHeartbeat, this, &PairdeskWidget::slotLoseHeartbeat);
    connect(controler, &DBUSControler::sig_isHasTransmission, this, &PairdeskWidget::handleIsHasTransmission);
    connect(controler, &DBUSControler::sig_shareTextOK, this, &PairdeskWidget::slotHandleShareTextOK);
    connect(controler, &DBUSControler::sig_phonePictureOK, this, &PairdeskWidget::slotHandlePictureOK);
    connect(controler, &DBUSControler::sig_phoneFilesOK, this, &PairdeskWidget::slotHandleDocumentOK);
    // Videos end in the same slot as files.
    connect(controler, &DBUSControler::sig_phoneVideoOK, this, &PairdeskWidget::slotHandleDocumentOK);
    connect(controler, &DBUSControler::sigDifferentTesselIdConnection, this,
            &PairdeskWidget::slotHandleDifferentTesselIdConnection);
    connect(controler, &DBUSControler::sigComputerAccess, this, &PairdeskWidget::slotHandleComputerAccess);
    connect(controler, &DBUSControler::sigComputerAccessAuth, this, &PairdeskWidget::slotHandleComputerAccessAuthApply);
    connect(controler, &DBUSControler::sigNoCatalogAuth, this, &PairdeskWidget::slotNoCatalogAuth);
    connect(controler, &DBUSControler::sigNoUploadAuth, this, &PairdeskWidget::slotNoUploadAuth);
    connect(controler, &DBUSControler::sig_closeMobileAccessInfo, this, &PairdeskWidget::slot_closeMobileAccessInfo);
    connect(controler, &DBUSControler::sigShowFastTransDialog, this, &PairdeskWidget::slotFastTransShow);
    connect(controler, &DBUSControler::sigFastTransDevList, this, &PairdeskWidget::slotFastTransDevList);
    connect(controler, &DBUSControler::sigFastTransDevListUpdate, this, &PairdeskWidget::slotFastTransDevListUpdate);

    // The choice of icon depends on the theme, so a theme change has to build the pixmap again.
    connect(YvGuiApplicationHelper::instance(), &YvGuiApplicationHelper::themeTypeChanged, this,
            &PairdeskWidget::updateIcon);
    connect(m_transmissionWidget.get(), &TransmissionWidget::sig_transmissionCancle, this,
            &PairdeskWidget::slot_handletransmissionCancle);
    connectPrompts();
    connectFastTransferReceiver();
}

void PairdeskWidget::updateIcon()
{
    const bool lightTheme = YvGuiApplicationHelper::instance()->themeType() == YvGuiApplicationHelper::LightType;
    // The dark icon needs both a light theme and a height of at most 20. A light theme at height
    // 20 gives the dark icon, at height 21 the light one; a dark theme gives the light one at any
    // height.
    const QString path = height() <= 20 && lightTheme ? QStringLiteral(":/images/trayicon_dark.svg")
                                                      : QStringLiteral(":/images/trayicon_light.svg");
    const qreal ratio = devicePixelRatioF();
    // 30 px, smaller on a dock whose applet is smaller: the icon is drawn whole, never clipped.
    const int room = qMin(width(), height());
    // An applet without a size yet counts as having room for 30 px. For one of 48 x 24 at a ratio
    // of 1.5, room is 24 and side is 36 device pixels; the cast drops fractions, so 30 at 1.25
    // gives 37.
    const int side = int((room > 0 ? qMin(kTrayIconSide, room) : kTrayIconSide) * ratio);
    m_trayPixmap = QIcon(path).pixmap(QSize(side, side), QIcon::Normal, QIcon::Off);
    // Tells the painter that the pixels are device pixels: 36 of them at a ratio of 1.5 are drawn
    // 24 wide.
    m_trayPixmap.setDevicePixelRatio(ratio);
    update();
}

void PairdeskWidget::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    // The pixmap's size is in device pixels and the applet's in logical ones, hence the division.
    // In a 40 x 40 applet a pixmap of 45 at a ratio of 1.5 is 30 wide, so the origin is 20 - 15 =
    // 5 both ways. QRectF keeps the half pixels that QRect's centre would round away.
    const QPointF origin =
        QRectF(rect()).center() - QRectF(QPointF(0, 0), m_trayPixmap.size() / m_trayPixmap.devicePixelRatio()).center();
    painter.drawPixmap(origin, m_trayPixmap);
}

void PairdeskWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Both the icon's side and the choice between light and dark depend on the applet's size. Qt
    // delivers a resize event before a widget is first shown, so the first pixmap is made here
    // too.
    updateIcon();
}

// Other buttons go on to the dock, which runs the item's command.
void PairdeskWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::RightButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // popup returns at once, unlike exec, so no nested event loop runs inside the dock while the
    // menu is open.
    m_menu->popup(QCursor::pos());
}

void PairdeskWidget::slotOpenFileManager()
{
    openPhonePlace();
}

void PairdeskWidget::slotConnectSuccess(const QString& info, const QString& tesselId, qulonglong)
{
    m_connected = true;
    m_phoneName = info;
    Utils::instance()->setMobileName(info);
    qInfo() << "PairdeskWidget::slotConnectSuccess" << tesselId;
    // The rows of the operations queued from now on get this account.
    m_tesselId = tesselId;
    Utils::instance()->setMobileTesselId(tesselId);
    listenCurrentStatus(false);
    // Clears the row of an earlier connection first, so two successes in a row still leave one
    // phone row, with the newer name.
    removePhoneRow();
    connect(addMenuRow(QStringLiteral(":/images/connecting.svg"), m_phoneName), &QAction::triggered, this,
            &PairdeskWidget::slotPhoneMenuTriggered);
    promptsOnConnected();
    authorisationOnConnected();
}

// Reached from the controller's signal, from the daemon's leaving and from userDisconnect, so it
// can run twice for one disconnection or with no phone at all. The steps shown here allow for
// that: listenCurrentStatus returns early when already listening, removePhoneRow finds no row, and
// the dialog is closed only if it is visible.
void PairdeskWidget::slotDisconnectPhone()
{
    m_connected = false;
    // With no phone connected, the status signal is wanted again; slotConnectSuccess had turned it
    // off.
    listenCurrentStatus(true);
    promptsOnDisconnected();
    removePhoneRow();
    // It would go on showing a phone that is gone.
    if (m_phoneDialog && m_phoneDialog->isVisible()) {
        m_phoneDialog->close();
    }
    authorisationOnDisconnected();
}

void PairdeskWidget::userDisconnect()
{
    // The call is not waited for: its reply goes to disconnectFinish later, while the applet turns
    // to the disconnected state at once, even if the daemon is slow or the call fails.
    watchReply(m_dbusInterface->interrupt(false, 0), &DBUSControler::disconnectFinish);
    queueUnfinishedFail();
    slotDisconnectPhone();
}

void PairdeskWidget::handleIsHasTransmission(bool flag)
{
    qInfo() << "handleIsHasTransmission" << (flag ? "true" : "false");
    m_bIsHasTransmission = flag;
}

// One dialog at a time: a second click raises it. It deletes itself when closed.
void PairdeskWidget::slotPhoneMenuTriggered()
{
    if (!m_phoneDialog) {
        m_phoneDialog.reset(makePhoneDialog());
        // Only a new dialog is placed; one that is already open is raised where the user left it.
        moveClear(*m_phoneDialog.get(), m_phoneDialog->pos());
    }
    m_phoneDialog->show();
    m_phoneDialog->raise();
    m_phoneDialog->activateWindow();
}

YvDialog* PairdeskWidget::makePhoneDialog()
{
    // Built without a parent, so it is a window of its own and belongs to m_phoneDialog. The
    // phone's name is copied into a label here, so an open dialog does not follow a later change
    // of m_phoneName.
    auto* dialog = new YvDialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setIcon(QIcon(QStringLiteral(":/images/relayphoneicon.svg")));

    auto* content = new QWidget(dialog);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 10);

    auto* picture = new QLabel(content);
    picture->setFixedSize(55, 55);
    picture->setPixmap(
        SharpPixmap::fromFile(QStringLiteral(":/images/phone.png"), QSize(), picture->devicePixelRatioF()));
    column->addLayout(centredRow(picture));
    column->addSpacing(35);
    column->addLayout(centredRow(centredLabel(m_phoneName, m_strongFont, content)));
    column->addSpacing(10);
    column->addLayout(centredRow(centredLabel(tr("Is connecting"), m_strongFont, content)));
    column->addSpacing(25);

    auto* disconnectButton = new QPushButton(tr("Disconnect"), content);
    disconnectButton->setFont(m_normalFont);
    disconnectButton->setFixedSize(104, 36);
    auto* divider = new Zarn::Widget::YvVerticalLine(content);
    divider->setFixedHeight(28);
    auto* phoneButton = new Zarn::Widget::YvSuggestButton(tr("My Phone"), content);
    phoneButton->setFont(m_normalFont);
    phoneButton->setFixedSize(104, 36);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(disconnectButton);
    buttons->addWidget(divider);
    buttons->addWidget(phoneButton);
    column->addLayout(buttons);

    connect(disconnectButton, &QPushButton::clicked, this, [this, dialog] {
        // With WA_DeleteOnClose, close hides the dialog and leaves its deletion to the event loop,
        // so the button whose click is being handled still exists. As the dialog is no longer
        // visible, slotDisconnectPhone, called through userDisconnect, does not close it a second
        // time.
        dialog->close();
        userDisconnect();
    });
    connect(phoneButton, &QPushButton::clicked, this, [dialog] {
        dialog->close();
        openPhonePlace();
    });
    dialog->addContent(content, Qt::AlignCenter);
    // 10 px from the screen's corner, grown where its buttons need more than 240 x 245.
    setFixedSizeFitting(dialog, QSize(240, 245));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Needs the final size, so it follows the sizing above. On a 1920 x 1080 screen, a dialog of
    // 240 x 245 goes to x = 1920 - 10 - 240 = 1670 and y = 1080 - 10 - 245 = 825.
    dialog->move(screen.width() - 10 - dialog->width(), screen.height() - 10 - dialog->height());
    return dialog;
}
