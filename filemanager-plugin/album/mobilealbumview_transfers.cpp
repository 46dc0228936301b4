// MobileAlbumView: downloads to the computer, renames and deletions of phone files, and the daemon's results of
// them, which also keep the page's cache folder in step.
#include "mobilealbumview.h"

#include "common/openingwidget.h"
#include "common/phonecache.h"
#include "common/yvfmglobalphone.h"
#include "dbuscontroler.h"
#include "mobilealbumlistview.h"
#include "mobilealbummodel.h"
#include "mobilealbumviewitemdelegate.h"
#include "resultcodes.h"
#include "utils.h"
#include "verudadovuzuzdbusinterface.h"

#include <QCryptographicHash>
#include <QDBusPendingCallWatcher>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace {

// A name that stays in the folder it is joined to.
bool isPlainName(const QString& name)
{
    // Without the slash and dot tests a name such as "../x" would lead out of the folder. A NUL is
    // refused because the system ends a path there.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// folder + "/" + name when name is a plain file name, so that the target stays in folder; nothing otherwise.
std::optional<QString> targetIn(QString folder, const QString& name)
{
    if (!isPlainName(name)) {
        return std::nullopt;
    }
    // Trailing slashes go so that the join adds exactly one: "/home/u/Desktop//" and "a.jpg" give
    // "/home/u/Desktop/a.jpg". The size test keeps a lone "/" from becoming empty.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) {
        folder.chop(1);
    }
    const QString target = folder + QLatin1Char('/') + name;
    if (!PhoneCache::liesBelow(target, folder)) {
        return std::nullopt;
    }
    return target;
}

// Copies recursively and stops at the first failure, leaving the partial copy for moveEntry() to
// remove. mkdir() fails when the target exists, so a copy is never merged into an older folder.
bool copyFolder(const QString& from, const QString& to)
{
    if (!QDir().mkdir(to)) {
        return false;
    }
    // Hidden and system entries are listed too, because moveEntry() removes the source afterwards
    // and whatever was left out here would be lost.
    const QFileInfoList entries =
        QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        // A link to a folder is not descended into, so a link that points back to a parent can't
        // make the recursion endless.
        const bool copied = entry.isDir() && !entry.isSymLink() ? copyFolder(entry.filePath(), target)
                                                                : QFile::copy(entry.filePath(), target);
        if (!copied) {
            return false;
        }
    }
    return true;
}

// Renames, across file systems too, without replacing anything at to. A folder that cannot be renamed is copied
// and then removed; a failed copy leaves nothing behind.
bool moveEntry(const QString& from, const QString& to)
{
    const QFileInfo source(from);
    // This test also protects the cleanup at the end: whatever is removed there was made by
    // copyFolder(), not something that stood at the target before.
    if (QFileInfo::exists(to)) {
        return false;
    }
    if (!source.isDir() || source.isSymLink()) {
        // QFile::rename() falls back to copy and remove across file systems; QDir::rename() does
        // not, hence the longer way for folders below.
        return QFile::rename(from, to);
    }
    if (QDir().rename(from, to)) {
        return true;
    }
    if (copyFolder(from, to)) {
        QDir(from).removeRecursively();
        return true;
    }
    QDir(to).removeRecursively();
    return false;
}

bool removeEntry(const QString& path)
{
    const QFileInfo entry(path);
    // A link to a folder is removed as a link, and the folder it points to keeps its content.
    return entry.isDir() && !entry.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
}

// Points the clipboard's URLs of the old local copy at the new one, keeping its cut or copy.
void renameOnClipboard(const QString& oldLocal, const QString& newLocal)
{
    QList<QUrl> urls = YvfmGlobalPhone::fetchUrlsFromClipboard();
    bool replaced = false;
    for (QUrl& url : urls) {
        // Only the URL's path is cleaned, so oldLocal has to arrive in clean form to match.
        if (url.isLocalFile() && QDir::cleanPath(url.toLocalFile()) == oldLocal) {
            url = QUrl::fromLocalFile(newLocal);
            replaced = true;
        }
    }
    // A clipboard that doesn't hold the old copy is not written at all, so unrelated content stays
    // as it is. The cut or copy mark is read before the new list replaces the old one.
    if (replaced) {
        YvfmGlobalPhone::setUrlsToClipboard(urls, YvfmGlobalPhone::fetchClipboardAction());
    }
}

// The name the user typed before the delegate appended the old extension.
QString typedBaseName(const QString& oldName, const QString& newName)
{
    // With the old name "a.jpg", "b.jpg" gives "b" and ".jpg" gives an empty text, which
    // slot_rename() rejects. An old name without a dot has no extension to take off.
    const int dot = oldName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) {
        return newName;
    }
    const QString extension = oldName.mid(dot);
    return newName.endsWith(extension) ? newName.chopped(extension.size()) : newName;
}

} // namespace

// mkpath() also succeeds when the folder is already there. From here on m_busy is released by
// endActionIfIdle() if nothing was requested, otherwise by countStep() as the results arrive.
void MobileAlbumView::slot_saveToComputerAction()
{
    if (m_busy) {
        return;
    }
    m_busy = true;
    qInfo() << "slot_saveToComputerAction start";
    const QString folder = QDir::homePath() + QStringLiteral("/Downloads/") + Utils::instance()->getFilterMobileName();
    if (!QDir().mkpath(folder)) {
        qInfo() << "mkdir save to computer path is failed!";
        m_busy = false;
        return;
    }
    endActionIfIdle(downloadItems(m_selectedIndexes, folder, SaveAction));
}

void MobileAlbumView::slot_sendToDesktopAction()
{
    if (m_busy) {
        return;
    }
    m_busy = true;
    endActionIfIdle(
        downloadItems(m_selectedIndexes, QDir::homePath() + QStringLiteral("/Desktop"), SendToDesktopAction));
}

void MobileAlbumView::slotHandleDragName(const QModelIndexList& indexList, const QString& path)
{
    if (m_busy) {
        return;
    }
    // The folder is checked before m_busy is taken, so this return has nothing to release.
    if (!QFileInfo(path).isDir()) {
        qInfo() << "slotHandleDragName: no folder to download into" << path;
        return;
    }
    m_busy = true;
    QList<QPersistentModelIndex> indexes;
    for (const QModelIndex& index : indexList) {
        indexes.append(index);
    }
    // NoAction leaves m_actionFlag as it is, so a drag doesn't pass for a save.
    endActionIfIdle(downloadItems(indexes, path, NoAction));
}

// Requests one download per usable item and returns how many went out. Of three items, one without
// a phone path, two are requested: m_pendingCount grows by 2 and the result is 2.
int MobileAlbumView::downloadItems(const QList<QPersistentModelIndex>& indexes, const QString& folder, int actionFlag)
{
    int requested = 0;
    for (const QPersistentModelIndex& index : indexes) {
        const QString name = index.data(Qt::DisplayRole).toString();
        const QString phonePath = index.data(MobileAlbumModel::PhoneNameRole).toString();
        qInfo() << "slot_saveToComputerAction name" << name;
        const std::optional<QString> target = targetIn(folder, name);
        // The name comes from the phone, so targetIn() decides whether it may be joined to the
        // folder. A skipped item is not counted, because no result will ever come for it.
        if (phonePath.isEmpty() || !target) {
            qInfo() << "skipped an item without a phone file or a name to save under" << name;
            continue;
        }
        ++m_pendingCount;
        ++requested;
        // The flag changes only with a real request; a selection that is skipped as a whole leaves
        // the earlier action's flag in place.
        if (actionFlag != NoAction) {
            m_actionFlag = actionFlag;
        }
        downLoadFileByLocalPath(phonePath, *target, true);
    }
    return requested;
}

void MobileAlbumView::downLoadFileByLocalPath(const QString& phonePath, const QString& localPath, bool realDownload)
{
    qInfo() << "downLoadFileByLocalPath m_widgetID" << m_widgetID;
    watch(m_dbusInterface->downloadFile(phonePath, localPath, m_widgetID, realDownload), &DBUSControler::downloadFinish,
          [this] { countStep(); });
}

// A call that the bus refused brings no result: onFailure ends what the result would have ended.
void MobileAlbumView::watch(const QDBusPendingCall& call, void (DBUSControler::*finish)(QDBusPendingCallWatcher*),
                            const std::function<void()>& onFailure)
{
    // The watcher belongs to the controller, not to the page, so a call still pending when the
    // page is released reaches the controller's finish slot all the same.
    auto* watcher = new QDBusPendingCallWatcher(call, m_dbusControler);
    // This connection is made first and so runs before the finish slot. With the page as its
    // context it goes away with the page, and onFailure can't run on a deleted one.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [onFailure](QDBusPendingCallWatcher* finished) {
        if (finished->isError()) {
            onFailure();
        }
    });
    connect(watcher, &QDBusPendingCallWatcher::finished, m_dbusControler, finish);
}

void MobileAlbumView::endActionIfIdle(int requested)
{
    // With no request there is no result and so no countStep(), and m_busy would block the page
    // for good.
    if (requested == 0) {
        m_busy = false;
    }
}

// Accounts for one result and frees the page at the last: a count of 3 needs three calls. A count
// of 0 is read as 1, because opens and clipboard batches set m_busy without raising
// m_pendingCount, and their single step must release it.
void MobileAlbumView::countStep()
{
    const int outstanding = m_pendingCount > 0 ? m_pendingCount : 1;
    m_pendingCount = outstanding - 1;
    if (outstanding == 1) {
        m_busy = false;
    }
}

void MobileAlbumView::slot_renameAction()
{
    if (!m_currentIndex.isValid() || m_currentIndex.data(MobileAlbumModel::ICategoryRole).toInt() == 0 || m_busy) {
        return;
    }
    m_busy = true;
    m_actionFlag = RenameAction;
    // A non-empty m_renameTarget means that the editor is open and nothing is committed yet. It is
    // set before edit(), so that the editor's signals find it.
    m_renameTarget = m_currentIndex.data(MobileAlbumModel::PhoneNameRole).toString();
    m_committedRename.reset();
    m_listView->edit(m_currentIndex);
    // edit() reports no failure. If no editor came up, no commit or close would follow either, so
    // the rename is ended here to release m_busy.
    if (!m_listView->indexWidget(m_currentIndex)) {
        abandonRenameEdit();
    }
}

// The editor committed: the names and the file they concern are kept for slot_rename.
void MobileAlbumView::captureRename()
{
    if (m_actionFlag != RenameAction || m_renameTarget.isEmpty()) {
        return;
    }
    m_committedRename = RenameRequest{m_renameTarget, m_delegate->getOldName(), m_delegate->getNewName()};
    // Clearing the target tells abandonRenameEdit() that the edit was committed, so the closing of
    // the editor doesn't cancel the rename.
    m_renameTarget.clear();
}

// The editor closed without a commit (Esc): the rename ends here.
void MobileAlbumView::abandonRenameEdit()
{
    if (m_actionFlag != RenameAction || m_renameTarget.isEmpty()) {
        return;
    }
    m_renameTarget.clear();
    // A late slot_rename() then stops at its flag test.
    m_actionFlag = NoAction;
    m_busy = false;
}

void MobileAlbumView::slot_rename()
{
    if (m_actionFlag != RenameAction) {
        qInfo() << "slot_rename m_actionFlag != rename return";
        return;
    }
    if (!m_committedRename) {
        return;
    }
    const RenameRequest rename = *m_committedRename;
    // The request is consumed before it is checked, so a second call for the same edit sends
    // nothing.
    m_committedRename.reset();
    m_actionFlag = NoAction;
    qInfo() << "!!!!!!!!!!!!!!!old name :   " << rename.oldName;
    qInfo() << "!!!!!!!!!!!!!!!new name :   " << rename.newName;
    // The typed part is tested apart from the full name, because an emptied editor still yields
    // the extension, as in ".jpg". A slash would turn the rename into a move to another folder.
    if (rename.oldName.isEmpty() || typedBaseName(rename.oldName, rename.newName).isEmpty() ||
        !isPlainName(rename.newName)) {
        qInfo() << "slot_rename newName.isEmpty() or name.isEmpty() return";
        m_busy = false;
        return;
    }
    if (rename.oldName == rename.newName) {
        qInfo() << "slot_rename name == newName return";
        m_busy = false;
        return;
    }
    // renameFinished() takes the names from here. m_busy stays set until the result arrives or the
    // call itself fails.
    m_sentRename = rename;
    watch(m_dbusInterface->renameFile(rename.phonePath, rename.newName, m_widgetID), &DBUSControler::renameFileFinish,
          [this] {
              m_sentRename.reset();
              m_busy = false;
          });
}

void MobileAlbumView::slot_delAction()
{
    if (m_busy) {
        return;
    }
    m_busy = true;
    int requested = 0;
    for (const QPersistentModelIndex& index : qAsConst(m_selectedIndexes)) {
        const QString phonePath = index.data(MobileAlbumModel::PhoneNameRole).toString();
        if (index.data(MobileAlbumModel::ICategoryRole).toInt() == 0 || phonePath.isEmpty()) {
            continue;
        }
        ++m_pendingCount;
        ++requested;
        // deleteFinished() keeps the local copy while the flag is CutAction, so it must say
        // DeleteAction for the cached copy to go as well.
        m_actionFlag = DeleteAction;
        qInfo() << "多选删除文件 " << phonePath;
        watch(m_dbusInterface->deleteFile(phonePath, m_widgetID), &DBUSControler::deleteFileFinish,
              [this] { countStep(); });
    }
    endActionIfIdle(requested);
}

// Routes each result by its type. Results of other pages come through here too and are told apart
// by context. For renames and deletions localPath holds the path on the phone, not a local one.
void MobileAlbumView::slotHandleDownloadCallBack(const QString& type, const QString& localPath, qulonglong context)
{
    qInfo() << "downLoad finish " << type;
    if (context != m_widgetID) {
        // Another page renamed or deleted a file: under its old path the paste of a cut would delete another file.
        if (type == QLatin1String(ResultCode::RenameDone) || type == QLatin1String(ResultCode::DeleteDone)) {
            dropCutItem(localPath);
        }
        return;
    }
    if (type == QLatin1String(ResultCode::RenameDone)) {
        renameFinished(localPath);
    } else if (type == QLatin1String(ResultCode::DeleteDone)) {
        deleteFinished(localPath);
    } else if (type == QLatin1String(ResultCode::RenameFailed)) {
        // A rename is not part of m_pendingCount, so m_busy is released directly instead of
        // through countStep().
        m_sentRename.reset();
        m_busy = false;
    } else if (type == QLatin1String(ResultCode::DeleteFailed)) {
        countStep();
    } else if (type == QLatin1String(ResultCode::DownloadRefused) ||
               type == QLatin1String(ResultCode::DownloadTargetUnwritable)) {
        // One refused file gives up the whole clipboard batch. abandonClipboardBatch() sets
        // m_copyDone, so a further refusal doesn't abandon it a second time.
        countStep();
        endPendingOpen();
        if (!m_copyDone) {
            abandonClipboardBatch();
        }
    } else {
        // All remaining types count as a finished transfer. The clipboard is filled only while
        // m_copyDone is false, and finishClipboardBatch() sets it, so a later result can't fill it
        // again from an emptied batch.
        endPendingOpen();
        if ((m_actionFlag == CutAction || m_actionFlag == CopyAction) && !m_copyDone) {
            finishClipboardBatch();
        }
        countStep();
    }
}

// The names come from the rename as it was sent: the editor may have been used again since.
void MobileAlbumView::renameFinished(const QString& phonePath)
{
    qInfo() << "重命名";
    m_delegate->clearNewNameAfterRename();
    m_busy = false;
    const std::optional<RenameRequest> rename = m_sentRename;
    m_sentRename.reset();
    // Without the matching request the new name is unknown. The old phone path is no longer valid,
    // so the item leaves the cut rather than keep a path that may come to mean another file.
    if (!rename || rename->phonePath != phonePath) {
        dropCutItem(phonePath);
        return;
    }
    // The icon name and the old local path are read before replaceItem(), since both are looked up
    // through the old entry in the model.
    const int row = m_model->findItemByPhoneName(phonePath);
    const QString iconName = m_model->index(row, 0).data(MobileAlbumModel::IconNameRole).toString();
    const std::optional<QString> oldLocal = localCopyOf(phonePath);

    // Only the last part changes: "/DCIM/a.jpg" renamed to "b.jpg" gives "/DCIM/b.jpg".
    const QString newPhonePath = phonePath.section(QLatin1Char('/'), 0, -2) + QLatin1Char('/') + rename->newName;
    m_model->replaceItem(ItemInfo{rename->oldName, QString(), QString(), phonePath},
                         ItemInfo{rename->newName, QString(), iconName, newPhonePath});
    // Where the copy goes depends on the names the model holds after the rename.
    const std::optional<QString> newLocal = localCopyOf(newPhonePath);
    // The order matters: both paths are tested before they are used, and the target's folder is
    // made before the move, as the new copy may belong in a ".dup/" folder that doesn't exist yet.
    const bool moved = oldLocal && newLocal && QFileInfo::exists(*oldLocal) &&
                       PhoneCache::makePrivateFolder(QFileInfo(*newLocal).path()) && moveEntry(*oldLocal, *newLocal);
    if (moved) {
        renameOnClipboard(*oldLocal, *newLocal);
    }
    // The phone path is updated in any case, the local one only if the copy really moved; empty
    // texts tell followCutItem() to leave it.
    followCutItem(phonePath, newPhonePath, moved ? *oldLocal : QString(), moved ? *newLocal : QString());
}

void MobileAlbumView::followCutItem(const QString& oldPath, const QString& newPath, const QString& oldLocal,
                                    const QString& newLocal)
{
    for (BatchItem& item : m_cutPaths) {
        if (item.phonePath != oldPath) {
            continue;
        }
        item.phonePath = newPath;
        // slot_handleCutAction() takes a missing local copy as pasted and deletes the phone file.
        // Had the moved copy kept its old path here, the rename alone would look like a paste.
        if (!oldLocal.isEmpty() && item.localPath == oldLocal) {
            item.localPath = newLocal;
        }
    }
}

// Takes every entry with this phone path out of the cut and does nothing if there is none. The
// clipboard is not touched, so the copy can still be pasted, but no deletion on the phone follows.
void MobileAlbumView::dropCutItem(const QString& phonePath)
{
    m_cutPaths.erase(std::remove_if(m_cutPaths.begin(), m_cutPaths.end(),
                                    [&phonePath](const BatchItem& item) { return item.phonePath == phonePath; }),
                     m_cutPaths.end());
}

void MobileAlbumView::deleteFinished(const QString& phonePath)
{
    qInfo() << "删除";
    dropCutItem(phonePath);
    const QString name = phonePath.section(QLatin1Char('/'), -1);
    // The local path must be worked out before removeItem(), because localCopyOf() asks the model
    // which item of that name comes first.
    const std::optional<QString> local = localCopyOf(phonePath);
    // After a cut the local copy is what the host pasted from.
    if (local && QFileInfo::exists(*local) && m_actionFlag != CutAction) {
        if (removeEntry(*local)) {
            qInfo() << "slot_delAction del local file success!";
        } else {
            qInfo() << "slot_delAction del local file failed!";
        }
    }
    m_model->removeItem(ItemInfo{name, QString(), QString(), phonePath});
    countStep();
}

// The first item of a name keeps that name in the cache folder; a later one of the same name (an album may list
// one name from two phone folders) goes below ".dup/", in a folder named after its phone path.
std::optional<QString> MobileAlbumView::localCopyOf(const QString& phonePath) const
{
    // The result depends on the model's present order and names, so callers that change the model
    // have to ask before the change for the old place and after it for the new one.
    const QString name = phonePath.section(QLatin1Char('/'), -1);
    const int first = m_model->findItem(name);
    if (first < 0 || m_model->itemInfo(first).path == phonePath) {
        return targetIn(m_currentCachePath, name);
    }
    // With "/DCIM/a.jpg" listed before "/Pictures/a.jpg", the second gets a folder named by the
    // first 12 hex digits of its path's digest. The same phone path yields the same folder each
    // time, so a later rename or deletion finds the copy again.
    const QByteArray digest = QCryptographicHash::hash(phonePath.toUtf8(), QCryptographicHash::Md5).toHex();
    return targetIn(m_currentCachePath + QStringLiteral(".dup/") + QString::fromLatin1(digest.left(12)), name);
}
