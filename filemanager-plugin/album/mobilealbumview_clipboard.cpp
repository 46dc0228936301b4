// MobileAlbumView: copy and cut through local copies on the clipboard, a pasted cut turned into a move, and local
// files sent to the phone from a drop or a paste.
#include "mobilealbumview.h"

#include "clientlog.h"
#include "common/pageuploads.h"
#include "common/phonecache.h"
#include "common/yvfmglobalphone.h"
#include "mobilealbumlistview.h"
#include "mobilealbummodel.h"
#include "phoneuploads.h"
#include "verudadovuzuzdbusinterface.h"

#include "zarn/widget/yvfloatingmessage.h"

#include <QDebug>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QUuid>

#include <utility>

void MobileAlbumView::slot_cutActon()
{
    startClipboardAction(CutAction);
}

void MobileAlbumView::slot_copyAction()
{
    startClipboardAction(CopyAction);
}

void MobileAlbumView::startClipboardAction(Action action)
{
    if (m_busy) {
        return;
    }
    m_busy = true;
    m_actionFlag = action;
    handeDownloadCopyFiles();
}

// The batch keeps its own items: a right click while it runs changes the selection.
void MobileAlbumView::handeDownloadCopyFiles()
{
    if (!m_copyDone) {
        m_floatingMessage->hide();
        m_dbusInterface->cancelDownloadCopyFile(m_copyUuid, m_widgetID);
        m_copyDone = true;
    }
    m_batchItems.clear();
    for (const QPersistentModelIndex& index : qAsConst(m_selectedIndexes)) {
        const QString phonePath = index.data(MobileAlbumModel::PhoneNameRole).toString();
        const std::optional<QString> local = phonePath.isEmpty() ? std::nullopt : localCopyOf(phonePath);
        if (!local || !PhoneCache::makePrivateFolder(QFileInfo(*local).path())) {
            qCWarning(clientLog) << "no local copy for" << index.data(Qt::DisplayRole).toString();
            continue;
        }
        m_batchItems.append(BatchItem{phonePath, *local});
    }
    if (m_batchItems.isEmpty()) {
        m_busy = false;
        return;
    }
    m_copyUuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_copyDone = false;
    m_floatingMessage->move((m_listView->width() - m_floatingMessage->width()) / 2, m_listView->height() / 2);
    m_floatingMessage->show();
    for (int i = 0; i < m_batchItems.size(); ++i) {
        const BatchItem& item = m_batchItems.at(i);
        downloadCopyFiles(m_copyUuid, item.phonePath, item.localPath, m_widgetID, i == m_batchItems.size() - 1);
    }
}

void MobileAlbumView::downloadCopyFiles(const QString& uuid, const QString& phonePath, const QString& localPath,
                                        qulonglong context, bool isLast)
{
    m_dbusInterface->downloadCopyFile(uuid, phonePath, localPath, context, isLast);
}

// The batch is in the cache folder: the copies that arrived go on the clipboard.
void MobileAlbumView::finishClipboardBatch()
{
    m_floatingMessage->hide();
    QList<QUrl> urls;
    QList<BatchItem> copied;
    for (const BatchItem& item : qAsConst(m_batchItems)) {
        if (QFileInfo::exists(item.localPath)) {
            urls.append(QUrl::fromLocalFile(item.localPath));
            copied.append(item);
        }
    }
    m_batchItems.clear();
    m_copyDone = true;
    qInfo() << "放到剪贴板 " << urls.size() << urls;
    const bool cut = m_actionFlag == CutAction;
    qInfo() << (cut ? "当前操作为 cut" : "当前操作为 copy");
    if (!urls.isEmpty()) {
        YvfmGlobalPhone::setUrlsToClipboard(urls, cut ? YvfmGlobalPhone::ActionCut : YvfmGlobalPhone::ActionCopy);
    }
    m_cutPaths = cut ? copied : QList<BatchItem>();
}

void MobileAlbumView::abandonClipboardBatch()
{
    qCWarning(clientLog) << "clipboard batch incomplete, clipboard left alone";
    m_floatingMessage->hide();
    m_batchItems.clear();
    m_copyDone = true;
}

// Any change away from the cut ends it; only the files whose local copy the host moved away are deleted on the
// phone.
void MobileAlbumView::slot_handleCutAction()
{
    const QList<BatchItem> cut = std::exchange(m_cutPaths, {});
    for (const BatchItem& item : cut) {
        if (!QFileInfo::exists(item.localPath)) {
            m_dbusInterface->deleteFile(item.phonePath, m_widgetID);
        }
    }
}

void MobileAlbumView::sendToPhone(const QStringList& paths)
{
    m_uploads->send(paths, m_widgetID);
}

void MobileAlbumView::dragEnterEvent(QDragEnterEvent* event)
{
    if (m_listView->isDragging()) {
        event->ignore();
        return;
    }
    event->accept();
}

void MobileAlbumView::dropEvent(QDropEvent* event)
{
    event->accept();
    const QStringList paths = PhoneUploads::localPaths(event->mimeData()->urls());
    for (const QString& path : paths) {
        qInfo() << "拖拽进来的文件路径为：" << path;
    }
    sendToPhone(paths);
}
