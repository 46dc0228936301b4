// MobileAlbumView: the album page of the phone place: the tiles of a category or the files of a phone album as an
// icon grid, in the order they were handed over, with the thumbnails that the daemon writes into the page's cache
// folder. From its menu and double clicks it opens phone files (with a chosen application too), saves them to the
// computer or the desktop, renames and deletes them, and downloads the files dragged out of it. It copies and cuts
// phone files through local copies on the clipboard and sends local files dropped or pasted on it to the phone.
#pragma once

#include "iteminfo.h"

#include <QFont>
#include <QList>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class DBUSControler;
class DesktopFile;
class MobileAlbumListView;
class MobileAlbumModel;
class MobileAlbumViewItemDelegate;
class OpeningWidget;
class PageUploads;
class QDBusPendingCall;
class QDBusPendingCallWatcher;
class QMenu;
class VerudaDovuzuzDBUSInterface;

namespace Zarn {
namespace Widget {
class YvFloatingMessage;
} // namespace Widget
} // namespace Zarn

class MobileAlbumView : public QWidget
{
    Q_OBJECT

public:
    // Last action started (m_actionFlag); drags leave it alone.
    enum Action
    {
        NoAction = 0,
        SaveAction = 1,
        OpenAction = 2,
        OpenWithAction = 3,
        SelectProgramAction = 4,
        CutAction = 5,
        CopyAction = 6,
        RenameAction = 7,
        DeleteAction = 8,
        SendToDesktopAction = 9,
    };

    explicit MobileAlbumView(QWidget* parent = nullptr);
    ~MobileAlbumView() override;

    // Adds the items after those shown; a listing that arrives page by page is added page by page. Ends the
    // count of outstanding requests and the busy state.
    void initModel(const QList<ItemInfo>& items);
    // The page's local cache folder, given with a final "/": the thumbnails and local copies of its files go there.
    void SetCurrentCachePath(const QString& path);
    // The items under the list's viewport probes (an item may be listed twice), with name, kind, icon name and
    // phone path.
    QList<ItemInfo> visibleIndexes() const;
    MobileAlbumListView* view() const { return m_listView; }

    // An application's icon: its Icon key as a file or a theme name, the theme icon of its entry's name, the first
    // picture of the pixmaps folder whose name holds that name, else fallback.
    static QIcon searchAppIcon(const DesktopFile& entry, const QIcon& fallback);

    // The page's icon sizes; the grid uses the second.
    static const QList<int> iconsizes;

signals:
    // A tile of kind "userdir" was opened.
    void sig_goWidget(const QString& name);
    // The list was scrolled, or slotVerticalScrollBarValChanged was called.
    void sigVerticalScrollBarValChanged();

public slots:
    void contextMenu(const QPoint& pos);
    void slot_saveToComputerAction();
    void slot_openAction();
    void slot_cutActon();
    void slot_copyAction();
    void slot_renameAction();
    void slot_delAction();
    void slot_sendToDesktopAction();
    // Triggered by an application of the "Open with" submenu, whose properties "app" and "url" it reads.
    void actionOpenFileByApp();
    // The list gained focus: sends the rename that its editor committed, once.
    void slot_rename();
    void slot_openWithCustomAction();
    // The daemon's results of this page's downloads, renames, deletions and opens.
    void slotHandleDownloadCallBack(const QString& type, const QString& localPath, qulonglong context);
    void slot_handleshareTextOK(const QString& info, qulonglong context);
    void slot_handleOpenWithCustomOpenOK(const QString& localPath, const QString& app);
    // The clipboard left a cut of this page for other content.
    void slot_handleCutAction();
    // Downloads the items into path, an existing folder.
    void slotHandleDragName(const QModelIndexList& indexList, const QString& path);
    void slotOpenFileTaskId(qulonglong id);
    void slotCancelOpen();
    void slotVerticalScrollBarValChanged();
    // Local files and folders to send to the phone.
    void sendToPhone(const QStringList& paths);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // One item of a copy or cut batch: the phone file and its local copy.
    struct BatchItem
    {
        QString phonePath;
        QString localPath;
    };

    // A rename as the editor committed it, kept until the daemon answers.
    struct RenameRequest
    {
        QString phonePath;
        QString oldName;
        QString newName;
    };

    void initData();
    void initCachePath();
    void initList();
    void initViewListenDBUS();
    void initFloatingMessage();

    QMenu* itemMenu();
    QMenu* pasteMenu();
    void initOpenWithMenu(QMenu* openWithMenu);
    void onDoubleClicked(const QModelIndex& index);

    // Runs open, after asking whether to stop a pending open; not when the user lets the pending open go on.
    void settlePendingOpen(const std::function<void()>& open);
    // Sends openFile; the daemon answers with the task id.
    void requestOpen(const QString& phonePath, const QString& app);
    void cancelOpenTask();
    void endPendingOpen();

    // Requests a download of each item into folder; returns how many were requested.
    int downloadItems(const QList<QPersistentModelIndex>& indexes, const QString& folder, int actionFlag);
    void downLoadFileByLocalPath(const QString& phonePath, const QString& localPath, bool realDownload);
    // Clears the busy state when the action requested nothing.
    void endActionIfIdle(int requested);
    void countStep();
    void captureRename();
    void abandonRenameEdit();
    void renameFinished(const QString& phonePath);
    void deleteFinished(const QString& phonePath);
    // A pending cut follows its file: after a rename the paste deletes it under its new name, and when its local
    // copy moved from oldLocal to newLocal, the new copy is the one whose move by the host counts.
    void followCutItem(const QString& oldPath, const QString& newPath, const QString& oldLocal,
                       const QString& newLocal);
    // The file left the cut: it was deleted, or renamed to a name this page does not know.
    void dropCutItem(const QString& phonePath);
    // The local copy of a phone file in the cache folder; nothing when its name would leave the folder.
    std::optional<QString> localCopyOf(const QString& phonePath) const;
    void startClipboardAction(Action action);
    void handeDownloadCopyFiles();
    void downloadCopyFiles(const QString& uuid, const QString& phonePath, const QString& localPath, qulonglong context,
                           bool isLast);
    void finishClipboardBatch();
    // The batch ended without all its files: the clipboard stays as it is.
    void abandonClipboardBatch();
    // Watches a call: finish is the controller's reply slot, onFailure runs when the call failed.
    void watch(const QDBusPendingCall& call, void (DBUSControler::*finish)(QDBusPendingCallWatcher*),
               const std::function<void()>& onFailure);

    MobileAlbumListView* m_listView = nullptr;
    MobileAlbumModel* m_model = nullptr;
    MobileAlbumViewItemDelegate* m_delegate = nullptr;
    QString m_currentCachePath;
    QPersistentModelIndex m_currentIndex;
    QList<QPersistentModelIndex> m_selectedIndexes;
    bool m_copyDone = true;
    QString m_copyUuid;
    // The items of the running copy or cut batch, recorded when it started.
    QList<BatchItem> m_batchItems;
    // The items of the last finished cut whose local copy was on the clipboard, kept until the host pastes it.
    QList<BatchItem> m_cutPaths;
    QPointer<QMenu> m_openWithMenu;
    DBUSControler* m_dbusControler = nullptr;
    VerudaDovuzuzDBUSInterface* m_dbusInterface = nullptr;
    // Dropped and pasted files and folders on their way to the phone; they outlive the page.
    PageUploads* m_uploads = nullptr;
    int m_actionFlag = NoAction;
    OpeningWidget* m_openingWidget = nullptr;
    Zarn::Widget::YvFloatingMessage* m_floatingMessage = nullptr;
    quint64 m_widgetID = 0;
    QFont m_font;
    QString m_openFileTaskId;
    QString m_openingPhonePath;
    // One entry per openFile call whose task id has not come back, oldest first: whether the open was cancelled
    // before its id was known.
    QList<bool> m_openRepliesAwaited;
    int m_pendingCount = 0;
    bool m_busy = false;
    // The phone path of the item whose rename editor is open.
    QString m_renameTarget;
    std::optional<RenameRequest> m_committedRename;
    std::optional<RenameRequest> m_sentRename;
};
