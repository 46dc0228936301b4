// YvfmPhoneView: uploads of dropped files, the live and stored rows of the history panel, its side handle, the
// panel count kept by the daemon, and the panel's state in "plugin-config.conf".
#include "yvfmphoneview.h"

#include "clientlog.h"
#include "common/pageuploads.h"
#include "dbuscontroler.h"
#include "dialogs/windowpositionmemory.h"
#include "history/mylabel.h"
#include "history/transmissionrecordwidget.h"
#include "phoneuploads.h"
#include "phoneview.h"
#include "utils.h"
#include "verudadovuzuzdbusinterface.h"

#include <QCoreApplication>
#include <QDBusPendingCallWatcher>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>
#include <QStackedWidget>

namespace {

const QString kShownKey = QStringLiteral("transmission/isShow");
const QString kTextKey = QStringLiteral("transmission/text");

// Side-bar drops have no view: their files are listed and sent by uploads of the process.
PageUploads* sideBarUploads()
{
    // The application owns the object. The QPointer turns null if that object is deleted, so a
    // stale pointer is not handed out; the first drop creates it.
    static QPointer<PageUploads> uploads;
    if (!uploads) {
        uploads = new PageUploads(QCoreApplication::instance());
    }
    return uploads;
}

} // namespace

bool YvfmPhoneView::dropFileToPhone(const QList<YvUrl>& urls, const YvUrl& target)
{
    Q_UNUSED(target)
    sideBarUploads()->send(PhoneUploads::localPaths(QList<QUrl>(urls.begin(), urls.end())), 0);
    return true;
}

void YvfmPhoneView::slot_handleUploadInsertData(const QString& taskId, const QString& type, const QString& path,
                                                qulonglong batchSize, qulonglong context)
{
    Q_UNUSED(context)
    qInfo() << "slot_handleUploadInsertData"
            << "path" << path << "type" << type;
    // The flag is shared by the process, unlike m_isConnected. Without a connected view no waiting
    // row is added, so a late report does not refill a list emptied at the end of the session.
    if (!queryloadPluginMenuStatus()) {
        return;
    }
    handleComputerSendToPhone(path, type, taskId, batchSize, QStringLiteral("WAIT"));
}

void YvfmPhoneView::slot_handleBeginSendtoPhone(const QString& taskId, const QString& type, const QString& name,
                                                qulonglong size)
{
    Q_UNUSED(size)
    bool isNumber = false;
    const quint64 id = taskId.toULongLong(&isNumber);
    // 0 means that nothing is being sent, and slot_handlePhoneViewDisconnect() picks its text by
    // it. Task "42" is kept as 42; an id that is not a number counts as idle.
    m_sendingTaskId = isNumber ? id : 0;
    qInfo() << "slot_handleBeginSendtoPhone" << name << type;
    // The size is passed with the "WAIT" row of the task; here 0 goes in its place.
    handleComputerSendToPhone(name, type, taskId, 0, QStringLiteral("SENDING"));
}

void YvfmPhoneView::slot_handleSendtoPhoneOK()
{
    m_sendingTaskId = 0;
}

void YvfmPhoneView::handleComputerSendToPhone(const QString& info, const QString& type, const QString& taskId,
                                              qulonglong size, const QString& status)
{
    if (info.isEmpty() || type.isEmpty() || taskId.isEmpty() || !m_transmissionWidget) {
        return;
    }
    TransmissionDataInfo row;
    row.Info = info;
    row.Type = type;
    row.TaskId = taskId;
    row.Status = status;
    row.Size = size;
    m_transmissionWidget->handleComputerSendToPhone(row);
}

void YvfmPhoneView::slot_handletransmissionCancle(qulonglong id)
{
    qInfo() << "slot_handletransmissionCancle uploadId" << id;
    auto* watcher = new QDBusPendingCallWatcher(m_dbusInterface->cancelUpload(QString::number(id), 0), m_dbusControler);
    connect(watcher, &QDBusPendingCallWatcher::finished, m_dbusControler, &DBUSControler::cancleUploadFinish);
}

void YvfmPhoneView::readRecordsIfEmpty()
{
    // A list that already has rows is left alone, so that opening the panel again does not read
    // the records on top of them.
    if (m_recordsReadable && m_transmissionWidget->listCount() == 0) {
        m_transmissionWidget->readStoredRecords();
    }
}

void YvfmPhoneView::setupPanelForConnection(qulonglong context)
{
    // Context 0 opens the panel whatever was stored: the state is written first and read back by
    // getConfigContext() below.
    if (context == 0) {
        setConfigContext(true);
    }
    m_transmissionWidget->clearListWidget();
    // Set even if the panel stays hidden, so that slotSideHandlePressed() can read the records
    // when it is opened later. The list was cleared just before, so readRecordsIfEmpty() finds it
    // empty.
    m_recordsReadable = true;
    if (!getConfigContext()) {
        m_transmissionWidget->hide();
        giveHandleLook(false);
        return;
    }
    m_transmissionWidget->show();
    countPanel(true);
    giveHandleLook(true);
    readRecordsIfEmpty();
}

void YvfmPhoneView::slotSideHandlePressed()
{
    if (m_transmissionWidget->isVisible()) {
        giveHandleLook(false);
        m_transmissionWidget->hide();
        countPanel(false);
        setConfigContext(false);
        if (PhoneView* page = currentCategoryPage()) {
            // Say the page is 700 wide beside the panel in a view of 1000: it is told 1000 now and
            // gets 700 back when the panel opens again. 0 means no width was remembered, and the
            // page is then left as it is.
            m_categoryPageWidth = page->width();
            page->setPhoneInfoWidth(m_widget->width());
        }
        return;
    }
    giveHandleLook(true);
    m_transmissionWidget->show();
    countPanel(true);
    setConfigContext(true);
    readRecordsIfEmpty();
    PhoneView* page = currentCategoryPage();
    if (m_categoryPageWidth != 0 && page) {
        page->setPhoneInfoWidth(m_categoryPageWidth);
    }
}

// The daemon counts the open panels of every plug-in: each view adds itself once while its panel is open.
void YvfmPhoneView::countPanel(bool open)
{
    // Lets callers report a state without knowing the last one: open, open, closed sends one true
    // and one false, which keeps the daemon's count balanced.
    if (open == m_panelCounted) {
        return;
    }
    m_panelCounted = open;
    m_dbusInterface->transWidgetOpt(open);
}

void YvfmPhoneView::initConfigPath()
{
    const QString folder = QFileInfo(WindowPositionMemory::configFilePath()).path();
    if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
        qCWarning(clientLog) << "mkdir vorlen-pairdesk config path is failed!";
    }
    if (!QDir(folder).exists()) {
        qCWarning(clientLog) << "initConfigPath fail";
        return;
    }
    // An existing file is kept, with the panel state and draft text stored in it.
    if (QFileInfo::exists(WindowPositionMemory::configFilePath())) {
        return;
    }
    qInfo() << "create configFilePath";
    QSettings settings(WindowPositionMemory::configFilePath(), QSettings::IniFormat);
    settings.setValue(kShownKey, true);
}

bool YvfmPhoneView::getConfigContext()
{
    // Holds when there is no file: the panel counts as shown and the draft is empty. A file
    // without the key gives false instead.
    bool shown = true;
    QString text;
    if (QFileInfo::exists(WindowPositionMemory::configFilePath())) {
        const QSettings settings(WindowPositionMemory::configFilePath(), QSettings::IniFormat);
        shown = settings.value(kShownKey, false).toBool();
        text = settings.value(kTextKey).toString();
    }
    if (m_transmissionWidget) {
        // More than a getter: each call also replaces the text in the panel's edit field with the
        // stored draft.
        m_transmissionWidget->setTextEdit(text);
    }
    return shown;
}

void YvfmPhoneView::setConfigContext(bool shown)
{
    // The file is made by initConfigPath() alone; until it exists, changes of the panel are not
    // stored.
    if (!QFileInfo::exists(WindowPositionMemory::configFilePath())) {
        return;
    }
    QSettings settings(WindowPositionMemory::configFilePath(), QSettings::IniFormat);
    settings.setValue(kShownKey, shown);
    settings.setValue(kTextKey, m_transmissionWidget ? m_transmissionWidget->getTextEdit() : QString());
}
