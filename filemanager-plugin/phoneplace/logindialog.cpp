// LoginDialog: pages, page choice, network information, buttons and the Refresh.
#include "logindialog.h"

#include "activeconnection.h"
#include "centredrow.h"
#include "clientsettings.h"
#include "common/uilanguage.h"
#include "customframe.h"
#include "dbuscontroler.h"
#include "fittingsize.h"
#include "sharppixmap.h"
#include "utils.h"
#include "verudadovuzuzdbusinterface.h"

#include "zarn/widget/yvapplicationhelper.h"
#include "zarn/widget/yvcommandlinkbutton.h"
#include "zarn/widget/yvlabel.h"
#include "zarn/widget/yvspinner.h"
#include "zarn/widget/yvsuggestbutton.h"
#include "zarn/widget/yvverticalline.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDebug>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

using Zarn::Gui::YvGuiApplicationHelper;
using Zarn::Gui::YvPalette;
using Zarn::Widget::YvApplicationHelper;
using Zarn::Widget::YvCommandLinkButton;
using Zarn::Widget::YvLabel;
using Zarn::Widget::YvSpinner;
using Zarn::Widget::YvSuggestButton;
using Zarn::Widget::YvVerticalLine;

namespace {

// Builds four stacked pages and chooses between them by the network state, the pairing text held
// in m_qrInfo and direct calls such as setSpinnerStart(). Choices that need the network state come
// later, through askNetworkForPage(), and are dropped if showPage() has shown a page meanwhile.
// The pairing text comes in through setQRcodeInfo() or, after a Refresh, through the dialog's own
// receiver; both ways redraw the picture before the page is chosen. The hint and the addresses are
// written to all four pages together, after which the dialog's size is fitted again.
const QString kDaemonPath = QStringLiteral("/daemon/fileservice");
const QString kAddressColour = QStringLiteral("#0080FF");
// In logical pixels: centred in the 120 px frame, the code keeps (120 - 105) / 2 = 7.5 px free on
// each side.
constexpr int kQRcodeSide = 105;
// Between the addresses and "Cancel" on the QR page.
constexpr int kAddressesToCancel = 5;
// The line between two buttons, as in the other dialogs' button rows: 3 px wide, 9 px from each button.
constexpr int kDividerWidth = 3;
// "Cancel" and "Refresh" thus stand 9 + 3 + 9 = 21 px apart.
constexpr int kDividerSpacing = 9;

QString fontPart(const QString& colour, const QString& text)
{
    // Both values go in with one arg() call, so a "%1" or "%2" inside the text would not be taken
    // for a placeholder.
    return QStringLiteral("<font style = 'font-size:14px; color:%1; font-weight:normal'> %2 </font>").arg(colour, text);
}

// The first addresses joined by separators in the theme's colour, as rich text; empty without addresses.
QString addressText(const QStringList& addresses)
{
    if (addresses.isEmpty()) {
        return QString();
    }
    // A single address goes out without markup; its colour comes from the palette that
    // addNetInfoRows() gives the label.
    if (addresses.size() == 1) {
        return addresses.constFirst();
    }
    // The separator's colour is written into the text itself, so it is that of the theme at the
    // time of this call.
    const bool dark = YvApplicationHelper::instance()->themeType() == YvGuiApplicationHelper::DarkType;
    const QString separatorColour = dark ? QStringLiteral("#C0C6D4") : QStringLiteral("#414D68");
    const auto address = [](const QString& text) { return fontPart(kAddressColour, text); };
    const auto separator = [&separatorColour](const QString& text) { return fontPart(separatorColour, text); };
    if (addresses.size() == 2) {
        return address(addresses.at(0)) + separator(LoginDialog::tr(" or ")) + address(addresses.at(1));
    }
    const QString slash = separator(LoginDialog::tr(" / "));
    QString text = address(addresses.at(0)) + slash + address(addresses.at(1)) + slash + address(addresses.at(2));
    // Three addresses are the limit: A, B, C and D read "A / B / C ..." and D is left out.
    if (addresses.size() > 3) {
        text += separator(QStringLiteral("..."));
    }
    return text;
}

// A frame of 120 × 120 px whose background is the blurred picture, its layout's margins as given.
CustomFrame* blurredFrame(const QMargins& margins)
{
    // The background label is a child of the frame but not part of its layout, so the widgets a
    // page adds later lie on top of it instead of below it in the column. The frame has no parent
    // until the caller puts it into a page.
    auto* frame = new CustomFrame;
    frame->setFixedSize(120, 120);
    auto* background = new YvLabel(frame);
    background->setFixedSize(120, 120);
    background->setScaledContents(true);
    background->setPixmap(SharpPixmap::fromFile(QStringLiteral(":/images/mohu.png"), background->size(),
                                                background->devicePixelRatioF()));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(margins);
    layout->setSpacing(0);
    return frame;
}

YvSpinner* makeSpinner(const QString& objectName)
{
    auto* spinner = new YvSpinner;
    spinner->setObjectName(objectName);
    spinner->setFixedSize(48, 48);
    return spinner;
}

QVBoxLayout* pageLayout(QWidget* page)
{
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

} // namespace

LoginDialog::LoginDialog(QWidget* parent)
    : YvDialog(parent), m_font14(Utils::getFont(14, QFont::Normal)),
      m_font14DemiBold(Utils::getFont(14, QFont::DemiBold)), m_font12(Utils::getFont(12, QFont::Normal))
{
    m_network = new ActiveConnectionQuery(this);
    initUi();
    // After initUi(), because the fit depends on the pages and their texts.
    fitSize();
}

// 380 x 340 in Chinese, 380 x 345 otherwise, higher where a page's texts need more lines.
void LoginDialog::fitSize()
{
    // showNetInfo() calls this again after each change of the labels, since a wrapped hint or
    // address line may need another height.
    setFixedSizeFitting(this, QSize(380, isChineseUi() ? 340 : 345));
}

LoginDialog::~LoginDialog() = default;

void LoginDialog::initUi()
{
    m_contentWidget = new QWidget(this);
    auto* layout = new QVBoxLayout(m_contentWidget);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* title = new YvLabel(tr("Connect by Scanning with Pairmate"), m_contentWidget);
    title->setObjectName(QStringLiteral("titleLabel"));
    title->setFont(m_font14DemiBold);
    title->setMinimumSize(293, 20);
    title->setAlignment(Qt::AlignCenter);
    title->setForegroundRole(QPalette::ToolTipText);
    layout->addWidget(title);

    m_stackedWidget = new QStackedWidget(m_contentWidget);
    m_stackedWidget->setObjectName(QStringLiteral("pages"));
    m_normalWidget = initNormalPage();
    m_connectingWidget = initConnectingPage();
    m_invalidWidget = initInvalidPage();
    m_loadingQRCodeWidget = initLoadingPage();
    // The order of this list gives the stack its indices and must match the Page enum: normal 0,
    // connecting 1, invalid 2, loading 3. A page added elsewhere than at the end shifts those
    // after it.
    for (QWidget* page : {m_normalWidget, m_connectingWidget, m_invalidWidget, m_loadingQRCodeWidget}) {
        m_stackedWidget->addWidget(page);
    }
    // What the dialog shows until the network daemon's first answer chooses its page.
    m_stackedWidget->setCurrentIndex(LoadingPage);
    layout->addWidget(m_stackedWidget);
    addContent(m_contentWidget);
}

// Called once per page, because a widget can sit in only one layout; the two references hand the
// new labels back to the page's own members.
void LoginDialog::addNetInfoRows(QVBoxLayout* layout, YvLabel*& tipLabel, YvLabel*& ipLabel)
{
    tipLabel = new YvLabel;
    ipLabel = new YvLabel;
    for (YvLabel* label : {tipLabel, ipLabel}) {
        label->setFont(m_font14);
        // Fixed in width but only bounded below in height: a longer text wraps and makes the label
        // higher, which fitSize() then allows for.
        label->setFixedWidth(290);
        label->setMinimumHeight(20);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        layout->addLayout(centredRow(label));
    }
    tipLabel->setObjectName(QStringLiteral("tipLabel"));
    ipLabel->setObjectName(QStringLiteral("ipLabel"));
    // Set explicitly, so that the plain single address and the marked-up list of several are
    // handled alike.
    ipLabel->setTextFormat(Qt::RichText);
    QPalette palette = ipLabel->palette();
    // Colours only text without a colour of its own, which is the case of a single address.
    palette.setColor(QPalette::WindowText, QColor(kAddressColour));
    ipLabel->setPalette(palette);
}

// The click is left to the caller, because the pages cancel differently: the QR page also tells
// the daemon, the loading page only closes.
QPushButton* LoginDialog::addCancelButton(QVBoxLayout* layout, const QString& objectName)
{
    auto* button = new QPushButton(tr("Cancel"));
    button->setObjectName(objectName);
    button->setFont(m_font14);
    layout->addWidget(button);
    return button;
}

QWidget* LoginDialog::initNormalPage()
{
    auto* page = new QWidget;
    QVBoxLayout* layout = pageLayout(page);
    layout->addSpacing(3);
    auto* link = new YvCommandLinkButton(tr("Install Pairmate") + QStringLiteral(">"));
    link->setObjectName(QStringLiteral("installLink"));
    link->setFixedSize(293, 20);
    link->setFont(m_font14);
    layout->addLayout(centredRow(link));
    layout->addSpacing(10);

    auto* frame = new CustomFrame;
    frame->setObjectName(QStringLiteral("qrFrame"));
    frame->setFixedSize(120, 120);
    m_qrLabel = new YvLabel;
    m_qrLabel->setObjectName(QStringLiteral("qrLabel"));
    m_qrLabel->setFixedSize(kQRcodeSide, kQRcodeSide);
    m_qrLabel->setScaledContents(true);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->addWidget(m_qrLabel, 0, Qt::AlignCenter);
    layout->addLayout(centredRow(frame));

    layout->addSpacing(isChineseUi() ? 10 : 20);
    addNetInfoRows(layout, m_normalTipLabel, m_normalIpLabel);
    // Room the stack gives beyond the page's needs goes above "Cancel", never between the code and the hint.
    layout->addStretch();
    layout->addSpacing(kAddressesToCancel);
    QPushButton* cancel = addCancelButton(layout, QStringLiteral("normalCancelButton"));

    // Closes before the signal goes out, so that a directly connected slot does not find this
    // dialog still open.
    connect(link, &QAbstractButton::clicked, this, [this] {
        closeDialog();
        emit sigShowDownDialog();
    });
    connect(cancel, &QAbstractButton::clicked, this, &LoginDialog::onCancelClicked);
    return page;
}

QWidget* LoginDialog::initConnectingPage()
{
    auto* page = new QWidget;
    QVBoxLayout* layout = pageLayout(page);
    layout->addSpacing(20);
    // The margins leave 120 - 20 - 16 = 84 px of height: 48 for the spinner and 36 for the text
    // below it.
    CustomFrame* frame = blurredFrame(QMargins(0, 20, 0, 16));
    m_connectingSpinner = makeSpinner(QStringLiteral("connectingSpinner"));
    auto* connecting = new YvLabel(tr("Connecting"));
    connecting->setFont(m_font12);
    connecting->setMinimumSize(107, 20);
    connecting->setWordWrap(true);
    connecting->setAlignment(Qt::AlignCenter);
    connecting->setBackgroundRole(QPalette::Light);
    connecting->setForegroundRole(YvPalette::PlaceholderText);
    frame->layout()->addWidget(m_connectingSpinner);
    frame->layout()->setAlignment(m_connectingSpinner, Qt::AlignHCenter);
    frame->layout()->addWidget(connecting);
    layout->addLayout(centredRow(frame));
    layout->addSpacing(10);
    addNetInfoRows(layout, m_connectingTipLabel, m_connectingIpLabel);
    layout->addStretch();
    QPushButton* cancel = addCancelButton(layout, QStringLiteral("connectingCancelButton"));
    cancel->setEnabled(false);
    connect(cancel, &QAbstractButton::clicked, this, [this] {
        emit sigCancelConnect();
        closeDialog();
    });
    return page;
}

QWidget* LoginDialog::initInvalidPage()
{
    auto* page = new QWidget;
    QVBoxLayout* layout = pageLayout(page);
    layout->addSpacing(20);
    // The icon and a two-line status fill the 120 px frame: its margins and spacing leave them room not to touch.
    CustomFrame* frame = blurredFrame(QMargins(6, 14, 0, 14));
    auto* icon = new YvLabel;
    icon->setFixedSize(48, 48);
    icon->setScaledContents(true);
    icon->setPixmap(
        SharpPixmap::fromFile(QStringLiteral(":/images/update.svg"), icon->size(), icon->devicePixelRatioF()));
    m_loginFailedLabel = new YvLabel(tr("Network error"));
    m_loginFailedLabel->setObjectName(QStringLiteral("statusLine"));
    m_loginFailedLabel->setFont(m_font12);
    m_loginFailedLabel->setMaximumWidth(107);
    m_loginFailedLabel->setMinimumHeight(34);
    m_loginFailedLabel->setWordWrap(true);
    // Aligned to the top, so that a one-line status stays next to the icon instead of sinking to
    // the middle of the label.
    m_loginFailedLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_loginFailedLabel->setBackgroundRole(QPalette::Light);
    m_loginFailedLabel->setForegroundRole(YvPalette::TextWarning);
    // The cast relies on blurredFrame() installing a QVBoxLayout; the plain QLayout that layout()
    // returns has no addSpacing().
    auto* frameLayout = static_cast<QVBoxLayout*>(frame->layout());
    frameLayout->addWidget(icon, 0, Qt::AlignHCenter);
    // The heights add up to 14 + 48 + 8 + 34 + 14 = 118 of the frame's 120 px, so a larger gap or
    // icon would squeeze the status line.
    frameLayout->addSpacing(8);
    // The whole width of the frame's box, up to its 107 px: the text is centred within.
    frameLayout->addWidget(m_loginFailedLabel);
    layout->addLayout(centredRow(frame));
    layout->addSpacing(10);
    addNetInfoRows(layout, m_invalidTipLabel, m_invalidIpLabel);
    layout->addStretch();

    auto* buttons = new QHBoxLayout;
    // Made here and not by addCancelButton(), which would give the button a row of its own; this
    // one shares its row with "Refresh".
    auto* cancel = new QPushButton(tr("Cancel"));
    cancel->setObjectName(QStringLiteral("invalidCancelButton"));
    cancel->setFont(m_font14);
    auto* line = new YvVerticalLine;
    line->setFixedSize(kDividerWidth, 30);
    auto* refresh = new YvSuggestButton(tr("Refresh"));
    refresh->setObjectName(QStringLiteral("refreshButton"));
    refresh->setFont(m_font14);
    // The page's own spacing of 0 would leave the line 1 px from each button.
    buttons->setSpacing(0);
    buttons->addWidget(cancel);
    buttons->addSpacing(kDividerSpacing);
    buttons->addWidget(line);
    buttons->addSpacing(kDividerSpacing);
    buttons->addWidget(refresh);
    layout->addLayout(buttons);
    connect(cancel, &QAbstractButton::clicked, this, &LoginDialog::closeDialog);
    connect(refresh, &QAbstractButton::clicked, this, &LoginDialog::slotUpdate);
    return page;
}

QWidget* LoginDialog::initLoadingPage()
{
    auto* page = new QWidget;
    QVBoxLayout* layout = pageLayout(page);
    layout->addSpacing(20);
    auto* frame = new CustomFrame;
    frame->setFixedSize(120, 120);
    // Does not turn yet: startLoadingSpinner() starts it when the loading page is chosen.
    m_loadingSpinner = makeSpinner(QStringLiteral("loadingSpinner"));
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->addWidget(m_loadingSpinner, 0, Qt::AlignCenter);
    layout->addLayout(centredRow(frame));
    layout->addSpacing(10);
    addNetInfoRows(layout, m_loadingTipLabel, m_loadingIpLabel);
    layout->addStretch();
    QPushButton* cancel = addCancelButton(layout, QStringLiteral("loadingCancelButton"));
    connect(cancel, &QAbstractButton::clicked, this, [this] {
        qInfo().noquote() << QStringLiteral("点击取消按钮");
        closeDialog();
    });
    return page;
}

// Closes at once and does not wait for the daemon. The pairing text stays in m_qrInfo, so the next
// showDialog() can offer the same code.
void LoginDialog::onCancelClicked()
{
    qInfo().noquote() << QStringLiteral("点击取消按钮");
    closeDialog();
    // The proxy goes once the call is out; its reply is not looked at.
    VerudaDovuzuzDBUSInterface daemon(ClientSettings::instance().daemonService(), kDaemonPath,
                                      QDBusConnection::sessionBus());
    daemon.refuseQRConnect();
}

void LoginDialog::showDialog()
{
    // This and the page choice only put their questions to the network daemon; the answers may
    // arrive after show(), and until then the former page and hint stay visible.
    showNetInfo();
    showFirstWidget();
    show();
    // Drawn again once the dialog is visible, because the device pixel ratio of its screen may
    // differ from the one at the last drawing.
    showQRcode();
}

void LoginDialog::showFirstWidget()
{
    // m_qrInfo is read when the answer comes, not when the question is put: a pairing text that
    // arrives in between still leads to page 0. The index is set directly and not through
    // showPage(), so this choice does not cancel other questions still open.
    askNetworkForPage([this](bool online) {
        if (!online) {
            m_stackedWidget->setCurrentIndex(InvalidPage);
        } else if (!m_qrInfo.isEmpty()) {
            m_stackedWidget->setCurrentIndex(NormalPage);
            m_loadingSpinner->stop();
        } else {
            startLoadingSpinner();
            m_stackedWidget->setCurrentIndex(LoadingPage);
        }
    });
}

// A page that the answer chooses is dropped when another page was shown since the question: it would have come
// before that page had the question been answered at once.
void LoginDialog::askNetworkForPage(const std::function<void(bool online)>& choose)
{
    // For example, a question put at count 4 remembers 4. If setSpinnerStart() then shows the
    // connecting page, the count is 5, and the late answer finds 4 != 5 and leaves that page
    // alone.
    const quint64 asked = m_pagesShown;
    // The lambda keeps its own copy of choose, since the answer may come after this function has
    // returned and the caller's object is gone.
    m_network->ask([this, asked, choose](const ActiveConnectionQuery::Answer& answer) {
        if (asked == m_pagesShown) {
            choose(isOnlineBy(answer));
        }
    });
}

void LoginDialog::showPage(Page page)
{
    // Raising the count is what makes open questions stale. Code that sets the stack's index
    // directly skips this, as the answers themselves do.
    ++m_pagesShown;
    m_stackedWidget->setCurrentIndex(page);
}

// The addresses at once, the hint once the network daemon has answered.
void LoginDialog::showNetInfo()
{
    // Not bound to the page count: the hint is the same on all pages, so a late answer is still
    // right to apply.
    m_network->ask([this](const ActiveConnectionQuery::Answer& answer) {
        // A missing answer is treated like a connection without a wireless name and gives the
        // general hint.
        const QString name = answer ? wifiNameOf(*answer) : QString();
        qInfo().noquote() << QStringLiteral("type 连接 ") + name;
        const QString hint = name.isEmpty() ? tr("Connect your phone and computer to the same network")
                                            : tr("Connect your phone and computer to the same wireless network");
        for (YvLabel* label : {m_normalTipLabel, m_connectingTipLabel, m_invalidTipLabel, m_loadingTipLabel}) {
            label->setText(hint);
        }
        // The fit at the end of the function may have run with the old hint, so the new one needs
        // its own.
        fitSize();
    });
    const QStringList addresses = Utils::ipAddressesNoVirtual();
    // Logs the number of addresses, not the addresses.
    qInfo().noquote() << QStringLiteral("多网卡ip地址 ") << addresses.size();
    const QString addressLine = addressText(addresses);
    for (YvLabel* label : {m_normalIpLabel, m_connectingIpLabel, m_invalidIpLabel, m_loadingIpLabel}) {
        label->setText(addressLine);
    }
    fitSize();
}

// Text and picture are in place before the page is asked for, so page 0 cannot appear with the
// former code. An empty text is accepted as well and leads to the loading page when online.
void LoginDialog::setQRcodeInfo(const QString& info)
{
    m_qrInfo = info;
    showQRcode();
    showFirstWidget();
}

// Drawn for the screen the dialog is on, so that each module covers whole pixels there.
void LoginDialog::showQRcode()
{
    // The side is in logical pixels: at a ratio of 2 the 105 px cover 210 pixels of the screen.
    m_qrPixmap = Utils::qrCodeFitting(m_qrInfo, kQRcodeSide, devicePixelRatioF());
    m_qrLabel->setPixmap(m_qrPixmap);
}

void LoginDialog::clearQRcodeInfo()
{
    // Only the text goes; the drawn picture stays in its label until the next showQRcode(). The
    // next choice by showFirstWidget() while online then takes the loading page.
    m_qrInfo.clear();
}

void LoginDialog::setSpinnerStart()
{
    // show() is needed because stopSpinner() hides the spinner after an earlier attempt.
    m_connectingSpinner->show();
    m_connectingSpinner->start();
    showNetInfo();
    // Through showPage(), so that a network answer still on its way cannot put the QR code back
    // over "Connecting".
    showPage(ConnectingPage);
}

void LoginDialog::stopSpinner()
{
    // May be called when no attempt runs, as resetInfo() does; the spinner is then just hidden.
    if (m_connectingSpinner->isPlaying()) {
        m_connectingSpinner->stop();
    }
    m_connectingSpinner->hide();
}

// In contrast to setNetErrorWidget(), this ends the connecting animation and rewrites the status
// line before page 2 comes up.
void LoginDialog::setDisplayFailedWidget()
{
    stopSpinner();
    setLoginFailedInfo(tr("Connection failed, click to refresh"));
    showNetInfo();
    showPage(InvalidPage);
}

// Shows page 2 at once, without asking the network daemon first.
void LoginDialog::setNetErrorWidget()
{
    showNetInfo();
    showPage(InvalidPage);
}

void LoginDialog::setLoginFailedInfo(const QString& text)
{
    m_loginFailedLabel->setText(text);
}

void LoginDialog::startLoadingSpinner()
{
    // Two callers may ask for the loading page in a row; a spinner that turns already is left
    // running.
    if (!m_loadingSpinner->isPlaying()) {
        m_loadingSpinner->start();
    }
}

void LoginDialog::setLoadingQrCodeWidget()
{
    startLoadingSpinner();
    // Drops page choices asked for before, so the loading page stays until a newer event replaces
    // it.
    showPage(LoadingPage);
}

void LoginDialog::resetInfo()
{
    // Must come before showFirstWidget(), which would otherwise find the old text and offer the
    // code of the ended session.
    m_qrInfo.clear();
    stopSpinner();
    showFirstWidget();
}

void LoginDialog::closeDialog()
{
    close();
}

void LoginDialog::slotUpdate()
{
    setLoadingQrCodeWidget();
    // The receiver and the proxy are made together, so testing one of them is enough. Both must
    // exist before the request below, which is sent through the proxy and handled by the receiver.
    if (!m_refreshControler) {
        listenRefreshReceiver();
    }
    // The watcher belongs to the receiver and brings it the reply to this one call; broadcasts
    // reach the same receiver by the subscription made in listenRefreshReceiver().
    auto* watcher = new QDBusPendingCallWatcher(m_refreshInterface->currentStatus(0), m_refreshControler);
    connect(watcher, &QDBusPendingCallWatcher::finished, m_refreshControler, &DBUSControler::currentStatusFinish);
}

void LoginDialog::listenRefreshReceiver()
{
    // Run once per dialog: a second receiver would handle each broadcast a second time. The
    // subscription is kept after the first Refresh, so later broadcasts come here even when no
    // Refresh is under way.
    m_refreshControler = new DBUSControler(this);
    m_refreshInterface = new VerudaDovuzuzDBUSInterface(ClientSettings::instance().daemonService(), kDaemonPath,
                                                        QDBusConnection::sessionBus(), this);
    m_refreshInterface->listenSignal(QStringLiteral("sigCurrentStatus"), m_refreshControler,
                                     SLOT(currentStatusCallback(int, QString, QString, qulonglong)));
    connect(m_refreshControler, &DBUSControler::sigQRcodeInfo, this,
            [this](int, const QString& info, qulonglong) { onRefreshQRcodeInfo(info); });
    // Counts as a page shown, so a choice still waiting for its network answer cannot replace the
    // error page.
    connect(m_refreshControler, &DBUSControler::sigNetError, this, [this] { showPage(InvalidPage); });
}

void LoginDialog::onRefreshQRcodeInfo(const QString& info)
{
    m_qrInfo = info;
    // The picture follows the text also while offline, so that a later page choice never shows an older code.
    showQRcode();
    // Suppose slotUpdate() raised the count to 7 with the loading page; this question remembers 7.
    // If sigNetError shows page 2 before the answer, the count is 8 and neither branch runs.
    askNetworkForPage([this](bool online) {
        if (online) {
            // Ends the turning that slotUpdate() began, as the loading page is about to be left.
            m_loadingSpinner->stop();
            m_stackedWidget->setCurrentIndex(NormalPage);
        } else {
            m_stackedWidget->setCurrentIndex(InvalidPage);
        }
    });
}
