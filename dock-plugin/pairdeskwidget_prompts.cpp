// PairdeskWidget: prompts, the reconnection reminder, relay pop-ups, send progress and the connection notice.
#include "pairdeskwidget.h"

#include "clientlog.h"
#include "clientsettings.h"
#include "connectsuccessdialog.h"
#include "cornerplacement.h"
#include "dbuscontroler.h"
#include "documentrelaywidget.h"
#include "elidedlabel.h"
#include "fasttransfer.h"
#include "imagerelaywidget.h"
#include "mobilecurrentaccessinfo.h"
#include "phoneplace.h"
#include "promptwidget.h"
#include "textrelaywidget.h"
#include "transmissionwidget.h"
#include "verudadovuzuzdbusinterface.h"
#include "windowpositionmemory.h"

#include "zarn/widget/yvlabel.h"

#include <QDebug>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTimer>

namespace {

// Shows the applet's prompts, relay pop-ups, send progress and connection notice, and keeps them
// from covering each other. Daemon events arrive in the slots; prompts are made on first use and
// kept by kind, while corner windows are placed through moveClear. Two flags steer a reconnection:
// m_reconnecting while a retry runs, m_reconnectCancelled once it was given up; both are cleared
// when the phone connects or disconnects. The progress dialog follows one upload through its
// m_taskId, where 0 means none. connectPrompts has to run before the slots that start its timers.
QRect screenGeometry()
{
    return QGuiApplication::primaryScreen()->geometry();
}

QRect availableGeometry()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// Positions saved on another screen layout can lie outside this one.
QPoint keptInside(const QPoint& position, const QSize& size, const QRect& area)
{
    // The far limit adds 1 because QRect::right() is left + width - 1. In an area 1920 wide
    // starting at 0, a window 300 wide saved at x = 3000 comes back at 1919 + 1 - 300 = 1620.
    return QPoint(qBound(area.left(), position.x(), area.right() + 1 - size.width()),
                  qBound(area.top(), position.y(), area.bottom() + 1 - size.height()));
}

// Distances from the far corner to the pop-up's top left, not sizes: an available area of 1920 x
// 1040 puts the text pop-up at (1529, 907).
const QSize kTextPopupCorner(391, 133);
const QSize kFilePopupCorner(240, 219);

const char* boolText(bool value)
{
    return value ? "true" : "false";
}

template <typename Window> Window& madeOnce(OwnedWindow<Window>& window)
{
    if (!window) {
        window.reset(new Window);
    }
    return *window.get();
}

} // namespace

// Both timers are single shot and owned by the applet. The send timer gets its interval here once,
// whereas the relay timer gets its own at every start.
void PairdeskWidget::connectPrompts()
{
    m_relayTimer = new QTimer(this);
    m_relayTimer->setObjectName(QStringLiteral("relayTimer"));
    m_relayTimer->setSingleShot(true);
    connect(m_relayTimer, &QTimer::timeout, this, [this] {
        if (m_textRelay) {
            m_textRelay->close();
        }
    });

    m_sendFinishedTimer = new QTimer(this);
    m_sendFinishedTimer->setObjectName(QStringLiteral("sendFinishedTimer"));
    m_sendFinishedTimer->setSingleShot(true);
    m_sendFinishedTimer->setInterval(ClientSettings::instance().sendFinishedShownMs());
    connect(m_sendFinishedTimer, &QTimer::timeout, this, [this] {
        // A new upload may have taken the dialog since the timer was started; its non-zero task
        // keeps the dialog open.
        if (m_transmissionWidget->m_taskId == 0) {
            m_transmissionWidget->close();
        }
    });
}

void PairdeskWidget::promptsOnConnected()
{
    // However the phone came back (a reconnection, a new pairing, the account's cloud), nothing is being reconnected.
    m_reconnecting = false;
    // Cleared along with m_reconnecting so that the next broken link can be announced again;
    // slotConnectRetry stays silent while it is set.
    m_reconnectCancelled = false;
    closeReconnectReminder(false);
    m_prompts[ReconnectReminder].reset();
    for (PromptType kind : {ReconnectPhone, NoMatched}) {
        if (m_prompts[kind]) {
            m_prompts[kind]->hide();
        }
    }
    showConnectNotice();
}

void PairdeskWidget::promptsOnDisconnected()
{
    // The flags go first: a report from the closing reminder then finds no reconnection and cannot
    // send an interrupt.
    m_reconnecting = false;
    m_reconnectCancelled = false;
    // A reminder left up would offer to give up a reconnection that is over, and end the next connection.
    if (m_prompts[ReconnectReminder] && m_prompts[ReconnectReminder]->isVisible()) {
        closeReconnectReminder(false);
    }
    const quint64 shownTask = m_transmissionWidget->m_taskId;
    // An upload that has finished already set the task to 0, so nothing is cancelled for it and
    // its dialog is left to the timer.
    if (shownTask != 0) {
        slot_handletransmissionCancle(shownTask);
        m_transmissionWidget->m_taskId = 0;
        m_transmissionWidget->hide();
    }
    m_connectNotice.releaseLater();
    releasePrompt(NoEmptyFolder);
}

// Uploads can overlap, so only the record of the shown task ends the dialog. Task 0 is ruled out
// because it would match a dialog that has no upload and hide its finished message early.
void PairdeskWidget::promptsOnRecordOperation(const DealData& data)
{
    const bool ended = data.operation == DealOperation::Fail || data.operation == DealOperation::RemoveItem;
    if (ended && data.taskId != 0 && data.taskId == m_transmissionWidget->m_taskId) {
        m_transmissionWidget->hide();
        m_transmissionWidget->m_taskId = 0;
    }
}

void PairdeskWidget::getConfigContext(const QString& group, QString& x, QString& y) const
{
    const QString path = WindowPositionMemory::configFilePath();
    if (!QFileInfo::exists(path)) {
        return;
    }
    const QSettings settings(path, QSettings::IniFormat);
    // A group without this key yields an empty text, which rememberedPosition takes as not
    // remembered.
    x = settings.value(group + QStringLiteral("/x")).toString();
    y = settings.value(group + QStringLiteral("/y")).toString();
}

QPoint PairdeskWidget::rememberedPosition(const QWidget& window, const QString& group, const QPoint& fallback) const
{
    QString x;
    QString y;
    getConfigContext(group, x, y);
    // The fallback needs both texts empty. With only x = "200" stored, y counts as 0 and the
    // window goes to (200, 0), kept inside the area.
    if (x.isEmpty() && y.isEmpty()) {
        return fallback;
    }
    // A text that is no number counts as 0.
    return keptInside(QPoint(x.toInt(), y.toInt()), window.size(), availableGeometry());
}

PromptWidget* PairdeskWidget::showPrompt(PromptType kind)
{
    OwnedWindow<PromptWidget>& prompt = m_prompts[kind];
    if (!prompt) {
        prompt.reset(makePrompt(kind));
    }
    prompt->show();
    prompt->raise();
    return prompt.get();
}

// Connects only the kinds whose buttons need an answer from the applet. The stay-on-top flag is
// set before the first show, since changing window flags hides a widget that is already visible.
PromptWidget* PairdeskWidget::makePrompt(PromptType kind)
{
    auto* prompt = new PromptWidget(kind);
    switch (kind) {
    case ReconnectReminder:
        connect(prompt, &PromptWidget::sigCancelReconnect, this, &PairdeskWidget::slotCancelReconnect);
        break;
    case NoMatched:
        connect(prompt, &PromptWidget::sigMatch, this, &PairdeskWidget::slotNoMatchedAccept);
        break;
    case NoCatalogAuth:
    case NoUploadFileAuth:
    case NoEmptyFolder:
        prompt->setWindowFlag(Qt::WindowStaysOnTopHint);
        break;
    default:
        break;
    }
    return prompt;
}

void PairdeskWidget::releasePrompt(PromptType kind)
{
    m_prompts[kind].releaseLater();
}

// The reminder reports its close through sigCancelReconnect(cancel).
void PairdeskWidget::closeReconnectReminder(bool cancel)
{
    PromptWidget* reminder = m_prompts[ReconnectReminder].get();
    if (!reminder) {
        return;
    }
    // Set before close(), because the close reports this value.
    reminder->setCancel(cancel);
    reminder->close();
}

void PairdeskWidget::slotPromptSaveFile()
{
    qInfo() << "slotPromptSaveFile";
    showPrompt(FileSynchronizationAndAachingTips);
}

void PairdeskWidget::slotLoseHeartbeat()
{
    showPrompt(ReconnectPhone);
}

void PairdeskWidget::slotNoMatched()
{
    qInfo() << "slotNoMatched";
    showPrompt(NoMatched);
}

void PairdeskWidget::slotNoMatchedAccept()
{
    qInfo() << "slotNoMatchedAcceptslotNoMatchedAccept";
    openPhonePlace();
}

void PairdeskWidget::slotNoCatalogAuth()
{
    showPrompt(NoCatalogAuth);
}

void PairdeskWidget::slotNoUploadAuth()
{
    showPrompt(NoUploadFileAuth);
}

void PairdeskWidget::slotFolderNotUploadable()
{
    showPrompt(NoEmptyFolder);
}

void PairdeskWidget::slotConnectRetry()
{
    // A late result of a session that ended, or of a reconnection given up, has no phone to wait for.
    if (m_reconnecting || m_reconnectCancelled || !m_connected) {
        return;
    }
    qInfo() << "slotConnectRetry";
    m_reconnecting = true;
    // Only hidden: m_taskId stays, so slotRetrySuccess can bring the dialog back for the same
    // upload.
    m_transmissionWidget->hide();
    showPrompt(ReconnectReminder);
}

void PairdeskWidget::slotRetrySuccess(uchar type)
{
    if (!m_reconnecting) {
        return;
    }
    qInfo() << "slotRetrySuccess" << type;
    m_reconnecting = false;
    // Type 2: an upload was resumed. Its dialog comes back only while it still has a task and no history panel
    // shows the upload instead.
    if (type == 2 && m_transmissionWidget->m_taskId != 0 && !m_bIsHasTransmission) {
        m_transmissionWidget->show();
    }
    closeReconnectReminder(false);
    // Emptied so that the next reconnection gets a new reminder, without the cancel value set on
    // this one.
    m_prompts[ReconnectReminder].reset();
}

void PairdeskWidget::slotRetryFailed()
{
    if (!m_reconnecting) {
        return;
    }
    qCWarning(clientLog) << "slotRetryFailed";
    m_transmissionWidget->hide();
    // Gives up the reconnection before the reminder closes. The reminder's own report of true then
    // finds m_reconnecting false and returns, so the interrupt goes out once.
    slotCancelReconnect(true);
    closeReconnectReminder(true);
    m_prompts[ReconnectReminder].reset();
    showPrompt(ReconnectPhone);
}

void PairdeskWidget::slotCancelReconnect(bool bCancel)
{
    qInfo() << "slotCancelReconnect bCancel " << boolText(bCancel) << boolText(m_reconnectCancelled);
    // Only a reconnection is given up: a phone that is not being reconnected stays connected.
    if (!bCancel || !m_reconnecting || m_reconnectCancelled) {
        return;
    }
    m_reconnecting = false;
    // Stays set until the phone next connects or disconnects, so late retry events do not raise
    // the reminder again.
    m_reconnectCancelled = true;
    watchReply(m_dbusInterface->interrupt(true, 0), &DBUSControler::disconnectFinish);
}

void PairdeskWidget::slotSendToPhoneBegin(const QString& taskId, const QString&, const QString& name, qulonglong)
{
    qInfo() << "m_bIsHasTransmissionm_bIsHasTransmission" << boolText(m_bIsHasTransmission);
    // An open history panel shows the upload itself, and a begin that arrives after the disconnect
    // has no phone to show.
    if (m_bIsHasTransmission || !m_connected) {
        return;
    }
    qInfo() << "InformationWidget slotSendToPhoneBegin";
    // A timer still running for the previous upload must not count against this one, which could
    // finish before it expires and lose part of its message's time.
    m_sendFinishedTimer->stop();
    TransmissionWidget& dialog = *m_transmissionWidget;
    dialog.setPhoneName(m_phoneName);
    // Takes the part after the last slash: "/home/a/photo.jpg" shows as "photo.jpg".
    showElided(dialog.m_nameLabel, name.section(QLatin1Char('/'), -1), Qt::ElideMiddle);
    // A text that is not a number becomes 0, which the other methods read as no upload.
    dialog.m_taskId = taskId.toULongLong();
    dialog.m_finishLabel->hide();
    dialog.m_cancelBtn->show();
    const QRect screen = screenGeometry();
    // Without a remembered position, a 1920 x 1080 screen gives (1540, 941).
    moveClear(dialog, rememberedPosition(dialog, QStringLiteral("transmission"),
                                         QPoint(screen.width() - 380, screen.height() - 139)));
    // The reconnection's end shows it again.
    if (!m_reconnecting) {
        dialog.show();
    }
}

// Uploads overlap: only the shown one's success finishes the dialog.
void PairdeskWidget::slotSendToPhoneSuccess(qulonglong id)
{
    TransmissionWidget& dialog = *m_transmissionWidget;
    if (id == 0 || id != dialog.m_taskId) {
        return;
    }
    qInfo() << "InformationWidget slotSendToPhoneSuccess";
    dialog.m_finishLabel->show();
    dialog.m_cancelBtn->hide();
    // Clearing the task lets the timer close the dialog, and keeps a later disconnect from
    // cancelling an upload that is done.
    dialog.m_taskId = 0;
    m_sendFinishedTimer->start();
}

void PairdeskWidget::slot_handletransmissionCancle(qulonglong id)
{
    const QString uploadId = QString::number(id);
    qInfo() << "slot_handletransmissionCancle uploadId" << uploadId;
    watchReply(m_dbusInterface->cancelUpload(uploadId, 0), &DBUSControler::cancleUploadFinish);
}

void PairdeskWidget::showRelayPopup(QWidget& popup, const QString& group, const QSize& cornerOffset)
{
    // Shown before it is placed, so that the sizes used below are those of the laid-out window.
    if (popup.isHidden()) {
        popup.show();
    }
    const QRect area = availableGeometry();
    const QPoint fallback(area.width() - cornerOffset.width(), area.height() - cornerOffset.height());
    moveClear(popup, rememberedPosition(popup, group, fallback));
}

void PairdeskWidget::slotHandleShareTextOK(const QString& info, qulonglong, qulonglong)
{
    TextRelayWidget& popup = madeOnce(m_textRelay);
    popup.setTextLabel(info);
    showRelayPopup(popup, QStringLiteral("text"), kTextPopupCorner);
    // Starting a running timer restarts it, so each new text gets the full time.
    m_relayTimer->start(ClientSettings::instance().relayTextShownMs());
}

// While a history panel is open, the panel shows pictures and files instead.
template <typename Popup>
void PairdeskWidget::showFilePopup(OwnedWindow<Popup>& popup, void (Popup::*setLabel)(const QString&),
                                   const QString& info, const QString& group)
{
    if (m_bIsHasTransmission) {
        return;
    }
    Popup& window = madeOnce(popup);
    (window.*setLabel)(info);
    showRelayPopup(window, group, kFilePopupCorner);
}

void PairdeskWidget::slotHandlePictureOK(const QString& info, qulonglong, qulonglong)
{
    showFilePopup(m_imageRelay, &ImageRelayWidget::setImageLabel, info, QStringLiteral("image"));
}

void PairdeskWidget::slotHandleDocumentOK(const QString& info, qulonglong, qulonglong)
{
    showFilePopup(m_documentRelay, &DocumentRelayWidget::setDocumentLabel, info, QStringLiteral("document"));
}

void PairdeskWidget::showConnectNotice()
{
    if (!m_connectNotice) {
        auto* notice = new ConnectSuccessDialog;
        notice->setWindowFlag(Qt::WindowStaysOnTopHint);
        connect(notice, &ConnectSuccessDialog::sigCloseDialog, this, [this] { m_connectNotice.releaseLater(); });
        connect(notice, &ConnectSuccessDialog::sigDisconnect, this, &PairdeskWidget::userDisconnect);
        m_connectNotice.reset(notice);
    }
    const QRect screen = screenGeometry();
    // On a 1920 x 1080 screen the wanted place is (1600, 916); moveClear may choose another.
    moveClear(*m_connectNotice.get(), QPoint(screen.width() - 320, screen.height() - 164));
    m_connectNotice->show();
}

QList<QWidget*> PairdeskWidget::shownCornerWindows() const
{
    QList<QWidget*> shown;
    // The list type is spelled out because the pointers have different classes. Holders that are
    // empty give null, which the loop skips.
    for (QWidget* window : std::initializer_list<QWidget*>{m_connectNotice.get(), m_accessNotice.get(),
                                                           m_textRelay.get(), m_imageRelay.get(), m_documentRelay.get(),
                                                           m_transmissionWidget.get(), m_phoneDialog.get()}) {
        if (window && window->isVisible()) {
            shown.append(window);
        }
    }
    return shown;
}

void PairdeskWidget::moveClear(QWidget& window, const QPoint& wanted)
{
    QVector<QRect> taken;
    for (const QWidget* other : shownCornerWindows()) {
        // The window's own place does not count as taken, otherwise a visible window would be
        // pushed away from where it stands.
        if (other != &window) {
            taken.append(other->frameGeometry());
        }
    }
    for (const QWidget* dialog : m_fastTransfer->recvDialogs()) {
        if (dialog->isVisible()) {
            taken.append(dialog->frameGeometry());
        }
    }
    window.move(CornerPlacement::clearOf(wanted, window.frameGeometry().size(), availableGeometry(), taken));
}

void PairdeskWidget::keepCornerWindowsClear()
{
    // Windows move one after another and moveClear collects the taken places afresh each time, so
    // a later window already avoids the new place of an earlier one.
    for (QWidget* window : shownCornerWindows()) {
        moveClear(*window, window->pos());
    }
}
