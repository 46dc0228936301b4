// YvfmPhoneView: the disconnection asked by the user or the phone, the "Disconnecting..." wait and the reset.
#include "yvfmphoneview.h"

#include "album/mobilealbumview.h"
#include "common/screenplacement.h"
#include "dbuscontroler.h"
#include "disconnectwidget.h"
#include "history/mylabel.h"
#include "history/transmissionrecordwidget.h"
#include "ownedwindows.h"
#include "phoneview.h"
#include "unconnectphonewidget.h"
#include "utils.h"
#include "verudadovuzuzdbusinterface.h"

#include "zarn/widget/yvdialog.h"
#include "zarn/widget/yvlabel.h"

#include <QDBusPendingCallWatcher>
#include <QDebug>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

using Zarn::Widget::YvDialog;
using Zarn::Widget::YvLabel;

namespace {

QWidget* disconnectingContent()
{
    auto* label = new YvLabel(YvfmPhoneView::tr("Disconnecting..."));
    label->setObjectName(QStringLiteral("disconnectingLabel"));
    label->setFixedSize(290, 20);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(Utils::fontForText(Utils::getFont(14, QFont::Normal), label->text()));
    label->setForegroundRole(QPalette::ToolTipText);

    auto* content = new QWidget;
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(label);
    row->addStretch();
    auto* column = new QVBoxLayout(content);
    column->addLayout(row);
    column->addStretch();
    return content;
}

} // namespace

void YvfmPhoneView::slot_handlePhoneViewDisconnect()
{
    // The warning about a transfer in progress is shown once for a recorded upload.
    const bool idle = m_sendingTaskId == 0;
    m_sendingTaskId = 0;
    if (!m_disconnectWidget) {
        m_disconnectWidget = new DisconnectWidget(idle, nullptr);
        connect(m_disconnectWidget, &DisconnectWidget::sig_confirmBtnClicked, this,
                &YvfmPhoneView::slotDisconnectConfirmed);
    }
    m_disconnectWidget->showInfo(idle);
    if (!m_disconnectWidget->isVisible()) {
        m_disconnectWidget->show();
    }
    m_disconnectWidget->raise();
}

void YvfmPhoneView::slotDisconnectConfirmed()
{
    if (!m_isConnected) {
        slotDisconnectDialogFinished();
        return;
    }
    auto* watcher = new QDBusPendingCallWatcher(m_dbusInterface->interrupt(false, 0), m_dbusControler);
    connect(watcher, &QDBusPendingCallWatcher::finished, m_dbusControler, &DBUSControler::disconnectFinish);
    qInfo() << "slot_handleDisconnect" << m_stackedWidget->count() << m_stackedWidget->currentIndex();
    showDisconnectingDialog();
    // Queued: when the session's end closes the dialog, the reset of slot_handleDisconnect comes first.
    connect(m_disconnectingDialog, &QDialog::finished, this, &YvfmPhoneView::slotDisconnectDialogFinished,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
}

void YvfmPhoneView::slotDisconnectDialogFinished()
{
    m_unconnectWidget->slotDisconnect();
    if (m_stackedWidget->currentIndex() != 0) {
        m_stackedWidget->setCurrentIndex(0);
    }
    if (m_transmissionWidget->isVisible()) {
        m_transmissionWidget->hide();
        countPanel(false);
    }
    if (m_sideHandle->isVisible()) {
        m_sideHandle->hide();
    }
}

void YvfmPhoneView::slotHandelDisconnectBegin()
{
    if (m_isConnected) {
        showDisconnectingDialog();
    }
}

// Modal to the file manager's window, without a loop of its own: the view may be deleted while it shows.
void YvfmPhoneView::showDisconnectingDialog()
{
    if (!m_disconnectingDialog) {
        m_disconnectingDialog = new YvDialog(m_widget);
        m_disconnectingDialog->setIcon(QIcon(QStringLiteral(":/images/warning.svg")));
        m_disconnectingDialog->addContent(disconnectingContent());
    }
    ScreenPlacement::moveToScreenCentre(m_disconnectingDialog);
    m_disconnectingDialog->open();
    m_disconnectWait.start();
}

void YvfmPhoneView::closeDisconnectingDialog()
{
    m_disconnectWait.stop();
    if (!m_disconnectingDialog) {
        return;
    }
    YvDialog* dialog = m_disconnectingDialog;
    m_disconnectingDialog = nullptr;
    dialog->close();
    dialog->deleteLater();
}

// What is still open of the session that ended: a choice made in it has no phone to go to.
void YvfmPhoneView::closeSessionWindows()
{
    OwnedWindows::closeAll(m_phoneView);
    OwnedWindows::closeAll(m_transmissionWidget);
    if (m_disconnectWidget && m_disconnectWidget->isVisible()) {
        m_disconnectWidget->close();
    }
}

void YvfmPhoneView::slotNoMatched()
{
    // The daemon has no phone: no end of the session will be reported.
    if (m_disconnectingDialog) {
        slot_handleDisconnect();
    }
}

void YvfmPhoneView::slot_handleDisconnect()
{
    m_rootUrl = YvUrl(QStringLiteral("plugin://phone/"));
    requestCdTo(m_rootUrl);

    m_sendingTaskId = 0;
    m_isConnected = false;
    setloadPluginMenuStatus(false);
    m_unconnectWidget->slotDisconnect();

    closeDisconnectingDialog();

    if (m_stackedWidget->currentIndex() != 0) {
        m_stackedWidget->setCurrentIndex(0);
    }
    releasePage(m_albumView);
    releasePage(m_rootPage);
    takeContext(m_unconnectWidget);
    closeSessionWindows();

    if (!m_transmissionWidget->isHidden()) {
        m_transmissionWidget->hide();
        m_transmissionWidget->clearListWidget();
        countPanel(false);
    }
    if (!m_sideHandle->isHidden()) {
        m_sideHandle->hide();
        giveHandleLook(false);
    }
}
