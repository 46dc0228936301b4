// UnconnectPhoneWidget: the app-download dialog and the connection-request dialog.
#include "unconnectphonewidget.h"

#include "centredrow.h"
#include "clientsettings.h"
#include "customframe.h"
#include "logindialog.h"
#include "ownedwindows.h"
#include "sharppixmap.h"
#include "utils.h"

#include "zarn/widget/yvcommandlinkbutton.h"
#include "zarn/widget/yvdialog.h"
#include "zarn/widget/yvlabel.h"

#include <QDesktopServices>
#include <QIcon>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

using Zarn::Widget::YvCommandLinkButton;
using Zarn::Widget::YvDialog;
using Zarn::Widget::YvLabel;

namespace {

// Builds the two dialogs that surround the pairing dialog. The download dialog is a member that
// initDownloadDialog fills and showDownloadDialog brings up; its link leads back to pairing. The
// request dialog is made anew on each call of slotConnectionConfirm and ticks down m_countdown
// until it is answered or declines. Opening either one closes the pairing dialog, so the page does
// not show two of its windows for the same purpose.
constexpr int kConnectionRequestWidth = 380;

YvLabel* centredTitle(const QString& text, const QSize& minimum)
{
    auto* title = new YvLabel(text);
    title->setObjectName(QStringLiteral("titleLabel"));
    title->setAlignment(Qt::AlignCenter);
    title->setMinimumSize(minimum);
    title->setForegroundRole(QPalette::ToolTipText);
    return title;
}

} // namespace

void UnconnectPhoneWidget::initDownloadDialog()
{
    m_downloadDialog = new YvDialog;
    m_downloadDialog->setObjectName(QStringLiteral("downloadDialog"));
    m_downloadDialog->setFont(Utils::getFont(14, QFont::Normal));
    m_downloadDialog->setFixedSize(380, 335);
    auto* content = new QWidget(m_downloadDialog);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);

    YvLabel* title = centredTitle(tr("Download Pairmate"), QSize(293, 16));
    title->setFont(Utils::getFont(14, QFont::DemiBold));
    layout->addWidget(title);

    auto* link = new YvCommandLinkButton(tr("Connect by Scanning with Pairmate") + QStringLiteral(">"));
    link->setObjectName(QStringLiteral("scanLink"));
    link->setMinimumSize(170, 16);
    link->setFont(Utils::getFont(14, QFont::Normal));
    layout->addLayout(centredRow(link));
    layout->addSpacing(1);

    auto* frame = new CustomFrame;
    frame->setMinimumSize(120, 120);
    auto* qrLabel = new YvLabel;
    qrLabel->setObjectName(QStringLiteral("qrLabel"));
    qrLabel->setFixedSize(105, 105);
    qrLabel->setScaledContents(true);
    // The pixel ratio goes along with the size because 105 is in logical pixels: at a ratio of 2
    // the label covers 210 device pixels each way.
    qrLabel->setPixmap(Utils::qrCodeFitting(appDownloadPage(), 105, qrLabel->devicePixelRatioF()));
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->addWidget(qrLabel, 0, Qt::AlignCenter);
    layout->addWidget(frame, 0, Qt::AlignCenter);

    auto* note = new YvLabel(tr("Download it by scanning QR code with WeChat or browser"));
    note->setFixedWidth(280);
    note->setMinimumHeight(16);
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    note->setFont(Utils::getFont(14, QFont::Normal));
    QPalette palette = note->palette();
    // Black at 179 of 255, about 70 % opaque. The colour is fixed, so it does not follow a change
    // of theme.
    palette.setColor(QPalette::WindowText, QColor(0, 0, 0, 179));
    note->setPalette(palette);
    layout->addLayout(centredRow(note));
    layout->addStretch();
    m_downloadDialog->addContent(content);

    auto* download = new QPushButton(tr("Download APK"));
    download->setObjectName(QStringLiteral("downloadApkButton"));
    m_downloadDialog->insertButton(0, download);
    // "Download APK" leaves the dialog open, so the QR code can still be scanned after the browser
    // has started. The link therefore has to close the dialog itself.
    m_downloadDialog->setOnButtonClickedClose(false);
    connect(download, &QAbstractButton::clicked, this, [] { QDesktopServices::openUrl(QUrl(appDownloadPage())); });
    // The way back from showDownloadDialog: pairing is started first, then this dialog closes.
    // Only this handler copes with a null m_loginDialog; showDownloadDialog and
    // slotConnectionConfirm need it to exist.
    connect(link, &QAbstractButton::clicked, this, [this] {
        if (m_loginDialog) {
            slotConnectBtnclicked();
        }
        m_downloadDialog->close();
    });
}

void UnconnectPhoneWidget::showDownloadDialog()
{
    // show() does not block, so the pairing dialog is closed while this one is already up.
    // activateWindow() matters when the dialog was open before and lies behind another window.
    m_downloadDialog->show();
    m_downloadDialog->activateWindow();
    if (m_loginDialog->isVisible()) {
        m_loginDialog->closeDialog();
    }
}

// Modal to the file manager's window without a loop of its own: the view may delete the page while it is open.
void UnconnectPhoneWidget::slotConnectionConfirm()
{
    m_loginDialog->closeDialog();
    // The page is the parent, so a deleted page takes the dialog, its buttons and its timer along,
    // and no tick can reach a dead m_countdown.
    auto* dialog = new YvDialog(this);
    dialog->setObjectName(QStringLiteral("connectionRequestDialog"));
    dialog->setFont(Utils::getFont(14, QFont::Normal));
    dialog->setMinimumSize(kConnectionRequestWidth, 264);
    auto* content = new QWidget(dialog);
    auto* layout = new QVBoxLayout(content);
    layout->addWidget(centredTitle(tr("Connection Request"), QSize()), 0, Qt::AlignCenter);
    layout->addSpacing(16);
    auto* phone = new YvLabel;
    phone->setObjectName(QStringLiteral("phonePicture"));
    phone->setFixedSize(50, 50);
    // The picture is requested at 55 px while the label is fixed at 50 px; scaling fits it in
    // instead of cutting off its edge.
    phone->setScaledContents(true);
    // Our own phone where the theme has none.
    phone->setPixmap(
        SharpPixmap::fromIcon(QIcon::fromTheme(QStringLiteral("phone"), QIcon(QStringLiteral(":/images/phone_t.svg"))),
                              QSize(55, 55), phone->devicePixelRatioF()));
    layout->addWidget(phone, 0, Qt::AlignCenter);
    layout->addSpacing(8);
    layout->addWidget(new YvLabel(tr("HuaWei Mate 30 Pro 5G")), 0, Qt::AlignCenter);
    layout->addSpacing(6);
    auto* note = new YvLabel(tr("Once connect, the computer accesses photos and files on your phone"));
    note->setForegroundRole(QPalette::Text);
    // Wrapped within the dialog's smallest width, which the content area leaves 10 px from each side.
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignCenter);
    note->setFixedWidth(kConnectionRequestWidth - 20);
    layout->addWidget(note, 0, Qt::AlignCenter);
    dialog->addContent(content);

    auto* cancel = new QPushButton(tr("Cancel(30S)"));
    cancel->setObjectName(QStringLiteral("countdownButton"));
    dialog->insertButton(0, cancel);
    // The second argument of tr() only tells translators this "Connect" from others; it connects
    // no slot.
    dialog->addButton(tr("Connect", "slotConnectionConfirm"), true, YvDialog::ButtonRecommend);

    m_countdown = 30;
    auto* tick = new QTimer(dialog);
    tick->setObjectName(QStringLiteral("countdownTimer"));
    // The timer lives as long as the dialog object, not as long as the window is visible, so it
    // must be stopped when the dialog finishes.
    connect(dialog, &QDialog::finished, tick, &QTimer::stop);
    // The first tick turns 30 into 29, the thirtieth shows 0, and the thirty-first declines. The
    // text is still set after done(), so nothing connected to finished may delete the dialog on
    // the spot.
    connect(tick, &QTimer::timeout, dialog, [this, dialog, cancel] {
        if (m_countdown > 0) {
            --m_countdown;
        } else {
            // Silence is no consent: a countdown that runs out declines.
            dialog->done(0);
        }
        cancel->setText(tr("Cancel(%1S)").arg(m_countdown));
    });
    tick->start(ClientSettings::instance().countdownTickMs());
    OwnedWindows::openModal(dialog);
}
