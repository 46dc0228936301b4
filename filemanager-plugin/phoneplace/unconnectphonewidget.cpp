// UnconnectPhoneWidget: the picture panel, the relay of the daemon's statuses and the daemon restart.
#include "unconnectphonewidget.h"

#include "clientsettings.h"
#include "common/uilanguage.h"
#include "daemonrestart.h"
#include "dbuscontroler.h"
#include "logindialog.h"
#include "sharppixmap.h"
#include "utils.h"
#include "verudadovuzuzdbusinterface.h"

#include "zarn/widget/yvcommandlinkbutton.h"
#include "zarn/widget/yvdialog.h"
#include "zarn/widget/yvlabel.h"
#include "zarn/widget/yvsuggestbutton.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

using Zarn::Widget::YvCommandLinkButton;
using Zarn::Widget::YvLabel;
using Zarn::Widget::YvSuggestButton;

namespace {

// The panel's fixed size; placeScrollArea() lets the scroll area grow to 2 px more in each
// direction.
constexpr QSize kPanelSize(860, 550);
const QColor kTitleColour(0, 26, 46);
constexpr int kLinkPadding = 4;

// One value for a Chinese user interface, another for the rest.
template <typename T> T byLanguage(bool chinese, T chineseValue, T otherValue)
{
    return chinese ? chineseValue : otherValue;
}

void setTextColour(QWidget* widget, const QColor& colour)
{
    // Works on a copy of the widget's palette, so the other colour roles stay; WindowText is the
    // role a label draws its text in.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

YvLabel* pictureLabel(const QString& picture, const QSize& size)
{
    // Made without a parent: the labels get the panel as theirs through its layout, and the panel
    // itself is handed to the scroll area.
    auto* label = new YvLabel;
    label->setFixedSize(size);
    label->setScaledContents(true);
    label->setPixmap(SharpPixmap::fromFile(picture, size, label->devicePixelRatioF()));
    return label;
}

YvLabel* textLabel(const QString& text, const char* objectName, const QSize& size, const QFont& font)
{
    auto* label = new YvLabel(text);
    label->setObjectName(QLatin1String(objectName));
    label->setFixedSize(size);
    label->setFont(font);
    return label;
}

} // namespace

// Statuses arrive in two ways, as D-Bus signals of the daemon and as replies to
// listenCurrentStatusDBus(). Both end in m_dbusControler, whose signals the slots turn into states
// of the login dialog. initConnection() runs after the dialog, the controller and the restart
// helper are made, since it connects all three.
UnconnectPhoneWidget::UnconnectPhoneWidget(QWidget* parent) : QWidget(parent)
{
    // Without a parent the dialog is a window of its own, and the destructor has to delete it.
    m_loginDialog = new LoginDialog;
    connect(m_loginDialog, &LoginDialog::sigCancelConnect, this, &UnconnectPhoneWidget::slotCancelConnect);

    m_dbusControler = new DBUSControler(this);
    m_dbusInterface =
        new VerudaDovuzuzDBUSInterface(ClientSettings::instance().daemonService(),
                                       QStringLiteral("/daemon/fileservice"), QDBusConnection::sessionBus(), this);
    m_dbusInterface->setTimeout(ClientSettings::instance().statusReplyTimeoutMs());
    // SLOT() yields a string that the compiler does not check: if the slot is renamed or its
    // arguments change, the connection fails only at run time.
    m_dbusInterface->listenSignal(QStringLiteral("sigCurrentStatus"), m_dbusControler,
                                  SLOT(currentStatusCallback(int, QString, QString, qulonglong)));
    m_dbusInterface->listenSignal(QStringLiteral("SigInterrupt"), m_dbusControler,
                                  SLOT(disconnectCallback(int, QString, qulonglong)));
    m_daemonRestart = new DaemonRestart(this);

    initUi();
    initDownloadDialog();
    initConnection();

    // The download dialog takes the login dialog's place: it is shown first, then the login dialog
    // closes. slotConnectBtnclicked() makes the opposite change.
    connect(m_loginDialog, &LoginDialog::sigShowDownDialog, this, [this] {
        if (m_downloadDialog) {
            m_downloadDialog->show();
            m_downloadDialog->activateWindow();
        }
        m_loginDialog->closeDialog();
    });
}

UnconnectPhoneWidget::~UnconnectPhoneWidget()
{
    delete m_loginDialog;
    delete m_downloadDialog;
}

QString UnconnectPhoneWidget::appDownloadPage()
{
    // The address is fixed at build time; the macro must expand to a string literal, as
    // QStringLiteral accepts nothing else.
    return QStringLiteral(PAIRDESK_APP_DOWNLOAD_URL);
}

void UnconnectPhoneWidget::initUi()
{
    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setObjectName(QStringLiteral("scrollArea"));
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    // The scroll area takes ownership of the panel. initPanel() returns it with its layout already
    // set, which QScrollArea needs in order to show the contents. As the area is not set to resize
    // its widget, the panel keeps its fixed size.
    m_scrollArea->setWidget(initPanel());
    // No layout manages the scroll area, so it is placed by hand, here and at each resize.
    placeScrollArea();
}

QWidget* UnconnectPhoneWidget::initPanel()
{
    // Read once, while the panel is built: a later change of language does not lay it out again.
    // Most labels have fixed sizes, so a changed translation must still fit the size chosen for
    // its language.
    const bool chinese = isChineseUi();
    auto* panel = pictureLabel(QStringLiteral(":/images/nexo.png"), kPanelSize);
    panel->setObjectName(QStringLiteral("panel"));
    panel->setAutoFillBackground(true);

    YvLabel* logo = pictureLabel(QStringLiteral(":/images/logo.svg"), QSize(32, 32));
    auto* title = new YvLabel(tr("Pairmate"));
    title->setObjectName(QStringLiteral("title"));
    title->setFont(Utils::getFont(20, QFont::DemiBold));
    // White would vanish on the picture's near-white ground.
    setTextColour(title, kTitleColour);

    const QFont headlineFont = Utils::getFont(byLanguage(chinese, 30, 18), QFont::DemiBold);
    YvLabel* headline1 = textLabel(tr("Interconnection between your phone and PC"), "headline1",
                                   byLanguage(chinese, QSize(278, 45), QSize(278, 54)), headlineFont);
    YvLabel* headline2 = textLabel(tr("Sync file changes in real time"), "headline2",
                                   byLanguage(chinese, QSize(253, 45), QSize(278, 25)), headlineFont);
    YvLabel* warning = pictureLabel(QStringLiteral(":/images/blue_warning.svg"), QSize(15, 15));
    warning->setObjectName(QStringLiteral("hintWarning"));
    YvLabel* hint = textLabel(tr("Before scanning, connect your phone and PC to the same network, or connect your PC "
                                 "to the hotspot shared by your phone"),
                              "hint", byLanguage(chinese, QSize(192, 42), QSize(250, 45)),
                              Utils::getFont(byLanguage(chinese, 12, 10), QFont::Normal));
    hint->setAlignment(Qt::AlignLeft);
    for (YvLabel* label : {headline1, headline2, hint}) {
        // The widths are fixed, so a text longer than its label must wrap instead of being cut
        // off.
        label->setWordWrap(true);
        setTextColour(label, Qt::black);
    }

    auto* connectButton = new YvSuggestButton(tr("Scan and Connect"));
    connectButton->setObjectName(QStringLiteral("connectButton"));
    connectButton->setFixedSize(byLanguage(chinese, QSize(218, 36), QSize(278, 36)));
    connectButton->setFont(Utils::getFont(14, QFont::Normal));
    connect(connectButton, &QAbstractButton::clicked, this, &UnconnectPhoneWidget::slotConnectBtnclicked);

    auto* link = new YvCommandLinkButton(tr("Install Pairmate"));
    link->setObjectName(QStringLiteral("downloadLink"));
    QFont linkFont = Utils::getFont(12, QFont::Normal);
    linkFont.setUnderline(chinese);
    link->setFont(linkFont);
    // "(Android)" stands right beside the link's text.
    link->setFixedSize(byLanguage(chinese, QSize(97, 21),
                                  QSize(QFontMetrics(linkFont).horizontalAdvance(link->text()) + kLinkPadding, 21)));
    connect(link, &QAbstractButton::clicked, this, &UnconnectPhoneWidget::showDownloadDialog);

    YvLabel* platformNote =
        textLabel(tr("(Android)"), "platformNote", byLanguage(chinese, QSize(63, 21), QSize(97, 18)),
                  Utils::getFont(12, QFont::Normal));
    platformNote->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    QColor gray(Qt::gray);
    gray.setAlphaF(0.85);
    setTextColour(platformNote, gray);

    // The rows are made without a parent; adding them to the panel's layout at the end makes the
    // panel the parent of their widgets.
    auto* logoRow = new QHBoxLayout;
    logoRow->addWidget(logo);
    logoRow->addSpacing(10);
    logoRow->addWidget(title);

    // The sign stands level with the middle of the hint's first line, both at the top of their row.
    const QFontMetrics hintMetrics(hint->font());
    // Ascent less half the capital height is the middle of the first line, and half the sign's 15
    // px is taken off to get its top. Ascent 14 and capitals of 9 give 14 - 4.5 - 7.5 = 2; ascent
    // 10 and capitals of 8 give -1.5, which is raised to 0.
    const int signTop = qMax(0, qRound(hintMetrics.ascent() - hintMetrics.capHeight() / 2.0 - warning->height() / 2.0));
    auto* iconColumn = new QVBoxLayout;
    iconColumn->setSpacing(0);
    iconColumn->setContentsMargins(0, signTop, 0, 0);
    iconColumn->addWidget(warning);
    // Takes up the height left below the sign, which would otherwise be centred in its column.
    iconColumn->addStretch();
    auto* hintRow = new QHBoxLayout;
    hintRow->setSpacing(0);
    hintRow->setContentsMargins(0, 0, 0, 0);
    hintRow->addSpacing(6);
    hintRow->addLayout(iconColumn);
    hintRow->addSpacing(7);
    hintRow->addWidget(hint, 0, Qt::AlignTop);
    hintRow->addStretch();

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(connectButton);
    buttonRow->addStretch();
    auto* buttonBlock = new QVBoxLayout;
    buttonBlock->setSpacing(0);
    buttonBlock->addLayout(buttonRow);
    buttonBlock->addSpacing(11);
    auto* linkRow = new QHBoxLayout;
    linkRow->addWidget(link);
    linkRow->addWidget(platformNote);
    linkRow->addStretch();
    buttonBlock->addLayout(linkRow);

    auto* layout = new QVBoxLayout(panel);
    layout->setSpacing(0);
    // The heights have to fit into the panel's 550 px. With a logo row of 32 and a button block of
    // 36 + 11 + 21 = 68, the Chinese column takes 130 + 32 + 19 + 45 + 6 + 45 + 44 + 42 + 1 + 68 +
    // 110 = 542, the other one 525. A larger gap or label must be made up for elsewhere.
    layout->setContentsMargins(40, 130, 0, byLanguage(chinese, 110, 85));
    layout->addLayout(logoRow);
    layout->addSpacing(byLanguage(chinese, 19, 33));
    layout->addWidget(headline1);
    if (chinese) {
        layout->addSpacing(6);
    }
    layout->addWidget(headline2);
    layout->addSpacing(byLanguage(chinese, 44, 42));
    layout->addLayout(hintRow);
    layout->addSpacing(byLanguage(chinese, 1, 11));
    layout->addLayout(buttonBlock);
    return panel;
}

void UnconnectPhoneWidget::initConnection()
{
    connect(m_dbusControler, &DBUSControler::sigQRcodeInfo, this, &UnconnectPhoneWidget::slotSetQRcodeInfo);
    connect(m_dbusControler, &DBUSControler::sigConnecting, this, &UnconnectPhoneWidget::slotConnecting);
    connect(m_dbusControler, &DBUSControler::sigConnectFailed, this, &UnconnectPhoneWidget::slotConnectFailed);
    connect(m_dbusControler, &DBUSControler::sigNetError, this, &UnconnectPhoneWidget::slotNetError);
    connect(m_dbusControler, &DBUSControler::sig_disconnectOK, this, &UnconnectPhoneWidget::slotDisconnect);
    connect(m_dbusControler, &DBUSControler::sigReplyError, this, &UnconnectPhoneWidget::slotServiceError);
    // Closes the retry loop: a failed reply comes in as sigReplyError, slotServiceError() passes
    // it to m_daemonRestart, and from there retry asks for the status again while gaveUp puts the
    // dialog into its failed state.
    connect(m_daemonRestart, &DaemonRestart::retry, this, &UnconnectPhoneWidget::listenCurrentStatusDBus);
    connect(m_daemonRestart, &DaemonRestart::gaveUp, m_loginDialog, &LoginDialog::setDisplayFailedWidget);
}

void UnconnectPhoneWidget::showLoginDialog(const QString&)
{
    // Just brings the dialog up; unlike slotConnectBtnclicked() it neither clears the old code nor
    // asks the daemon for its status.
    m_loginDialog->showDialog();
    m_loginDialog->activateWindow();
}

void UnconnectPhoneWidget::listenCurrentStatusDBus()
{
    // The request is asynchronous, so the interface does not freeze while the daemon is silent.
    // Errors and timeouts end in finished too, and connecting after the call loses nothing, as the
    // watcher signals through the event loop. The controller is the watcher's parent, so a pending
    // one goes with it at the latest.
    auto* watcher = new QDBusPendingCallWatcher(m_dbusInterface->currentStatus(0), m_dbusControler);
    connect(watcher, &QDBusPendingCallWatcher::finished, m_dbusControler, &DBUSControler::currentStatusFinish);
}

void UnconnectPhoneWidget::slotSetQRcodeInfo(int, const QString& info, qulonglong)
{
    m_loginDialog->setQRcodeInfo(info);
}

void UnconnectPhoneWidget::slotConnecting()
{
    m_loginDialog->setSpinnerStart();
}

void UnconnectPhoneWidget::slotConnectFailed()
{
    m_loginDialog->setDisplayFailedWidget();
}

void UnconnectPhoneWidget::slotNetError()
{
    m_loginDialog->setNetErrorWidget();
}

void UnconnectPhoneWidget::slotConnectSucces()
{
    m_loginDialog->closeDialog();
}

void UnconnectPhoneWidget::slotDisconnect()
{
    m_loginDialog->resetInfo();
}

void UnconnectPhoneWidget::slotCancelConnect()
{
    // The dialog is reset at once, without waiting for the daemon; the outcome of the interrupt
    // request goes to disconnectFinish() later.
    slotDisconnect();
    auto* watcher = new QDBusPendingCallWatcher(m_dbusInterface->interrupt(true, 0), m_dbusControler);
    connect(watcher, &QDBusPendingCallWatcher::finished, m_dbusControler, &DBUSControler::disconnectFinish);
}

void UnconnectPhoneWidget::slotServiceError()
{
    // The loading state must be set before the failure is reported: if requestFailed() leads
    // straight to gaveUp, the failed state set by that signal has to be the last one.
    m_loginDialog->setLoadingQrCodeWidget();
    m_daemonRestart->requestFailed();
}

void UnconnectPhoneWidget::slotConnectBtnclicked()
{
    // The old code is cleared and the restart helper reset before the new request, so that neither
    // carries over from an earlier attempt. The reply is handled in the event loop, so the dialog
    // is already up when it changes the dialog's state.
    m_loginDialog->clearQRcodeInfo();
    m_daemonRestart->reset();
    listenCurrentStatusDBus();
    m_loginDialog->showDialog();
    m_loginDialog->activateWindow();
    if (m_downloadDialog->isVisible()) {
        m_downloadDialog->close();
    }
}

QSize UnconnectPhoneWidget::sizeHint() const
{
    // The page has no layout, so QWidget's own hint would be an invalid size.
    return m_scrollArea->sizeHint();
}

void UnconnectPhoneWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeScrollArea();
}

// The whole panel, centred, on a page that holds it; otherwise as much as the page holds, scrolled. The page sets
// itself no minimum size, so that the view can always be made smaller again.
void UnconnectPhoneWidget::placeScrollArea()
{
    // A page of 1000 × 700 shows the area at 862 × 552, placed at (69, 74); it exceeds the panel,
    // so no scroll bars appear. A page of 600 × 400 is filled entirely, and the panel scrolls
    // inside it.
    const QSize shown = size().boundedTo(kPanelSize + QSize(2, 2));
    m_scrollArea->setGeometry(QStyle::alignedRect(layoutDirection(), Qt::AlignCenter, shown, rect()));
}
