// MobileAlbumView: the context menus, the "Open with" submenu and the icons of its applications.
#include "mobilealbumview.h"

#include "clientsettings.h"
#include "common/phonelistview.h"
#include "desktopfile.h"
#include "mobilealbumlistview.h"
#include "mobilealbummodel.h"
#include "phonemimesappsmanager.h"
#include "phoneuploads.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMimeDatabase>

namespace {

// Entries that would open the phone file with the desktop's generic opener or a bare image viewer.
const QStringList kHiddenApplications = {
    QStringLiteral("qelu-open.desktop"),
    QStringLiteral("display-im6.q16.desktop"),
    QStringLiteral("display-im6.q16hdri.desktop"),
};

// Only the file name is compared, so an entry is hidden whichever applications folder it was found
// in.
bool isHiddenApplication(const QString& path)
{
    return kHiddenApplications.contains(QFileInfo(path).fileName());
}

// The menu is a child of parent and dies with it at the latest. Both context menus and the "Open
// with" submenu are made here, so they share one font.
QMenu* newMenu(QWidget* parent, const QFont& font)
{
    auto* menu = new QMenu(parent);
    menu->setFont(font);
    return menu;
}

} // namespace

// The menus pop up without a loop of their own: the page may be released (a new album, the phone gone) while one
// is open, and takes its menu with it.
void MobileAlbumView::contextMenu(const QPoint& pos)
{
    const QModelIndex index = m_listView->indexAt(pos);
    // A category tile gets no menu, and the return comes before m_selectedIndexes is touched, so
    // the previous snapshot stays as it was.
    if (index.isValid() && index.data(MobileAlbumModel::ICategoryRole).toInt() == 0) {
        return;
    }
    // The slots behind the entries work on this snapshot rather than on the live selection. It is
    // held as persistent indexes, which follow their rows if the model changes while the menu is
    // open.
    m_selectedIndexes.clear();
    for (const QModelIndex& selected : m_listView->selectionModel()->selectedIndexes()) {
        m_selectedIndexes.append(selected);
    }
    qInfo() << "右键菜单多选数量 " << m_selectedIndexes.size();

    QMenu* menu = nullptr;
    if (index.isValid()) {
        // This must be set before itemMenu() runs, because initOpenWithMenu() reads the name,
        // category and phone path from m_currentIndex.
        m_currentIndex = index;
        menu = itemMenu();
    } else {
        m_listView->clearSelection();
        menu = pasteMenu();
    }
    // popup() returns at once, so no code here could delete the menu afterwards; closing it does.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(mapToGlobal(pos));
}

QMenu* MobileAlbumView::itemMenu()
{
    QMenu* menu = newMenu(this, m_font);
    const bool several = m_selectedIndexes.size() > 1;
    // The enabled state is fixed when the menu is built. The menu can outlive that moment, so the
    // slots that start work test m_busy again themselves.
    const auto add = [this, menu](const QString& text, void (MobileAlbumView::*slot)(), bool enabled) {
        QAction* action = menu->addAction(text, this, slot);
        action->setEnabled(enabled && !m_busy);
    };
    add(tr("Save to PC"), &MobileAlbumView::slot_saveToComputerAction, true);
    menu->addSeparator();
    add(tr("Open"), &MobileAlbumView::slot_openAction, !several);

    // Being a child of the item menu, the submenu is deleted together with it.
    m_openWithMenu = newMenu(menu, m_font);
    m_openWithMenu->setTitle(tr("Open with"));
    // The recommended applications are added first, so the program chooser is the last entry, and
    // it is there even when no application was found.
    initOpenWithMenu(m_openWithMenu);
    m_openWithMenu->addAction(tr("Select default program"), this, &MobileAlbumView::slot_openWithCustomAction);
    menu->addMenu(m_openWithMenu)->setEnabled(!several && !m_busy);

    menu->addSeparator();
    add(tr("Cut"), &MobileAlbumView::slot_cutActon, !several);
    add(tr("Copy"), &MobileAlbumView::slot_copyAction, true);
    add(tr("Rename"), &MobileAlbumView::slot_renameAction, !several);
    add(tr("Delete"), &MobileAlbumView::slot_delAction, true);
    menu->addSeparator();
    add(tr("Send to desktop"), &MobileAlbumView::slot_sendToDesktopAction, true);
    return menu;
}

// "Paste" sends the local files that the clipboard held when the menu opened.
QMenu* MobileAlbumView::pasteMenu()
{
    QMenu* menu = newMenu(this, m_font);
    const QList<QUrl> urls = PhoneListView::clipboardUrls();
    QAction* paste = menu->addAction(tr("Paste"));
    paste->setEnabled(!urls.isEmpty());
    connect(paste, &QAction::triggered, this, [this, urls] { sendToPhone(PhoneUploads::localPaths(urls)); });
    return menu;
}

void MobileAlbumView::initOpenWithMenu(QMenu* openWithMenu)
{
    const QString name = m_currentIndex.data(Qt::DisplayRole).toString();
    if (name.isEmpty()) {
        m_currentIndex = QPersistentModelIndex();
        return;
    }
    // The value is looked up as a MIME type name below: a category counts as a folder, and a file
    // gets its type from its name alone, since its content is still on the phone.
    const QString type = m_currentIndex.data(MobileAlbumModel::ICategoryRole).toInt() == 0
                             ? QStringLiteral("inode/directory")
                             : PhoneMimesAppsManager::getIconName(name);
    const QString phonePath = m_currentIndex.data(MobileAlbumModel::PhoneNameRole).toString();
    const QIcon fallback = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    const QStringList apps = PhoneMimesAppsManager::getRecommendedAppsByQio(QMimeDatabase().mimeTypeForName(type));
    for (const QString& app : apps) {
        // An application missing from DesktopObjs yields a default-constructed entry instead of
        // failing.
        const DesktopFile entry = PhoneMimesAppsManager::DesktopObjs.value(app, DesktopFile());
        if (isHiddenApplication(app) || entry.getNoShow()) {
            continue;
        }
        QAction* action = openWithMenu->addAction(searchAppIcon(entry, fallback), entry.getDisplayName());
        // actionOpenFileByApp() reads both properties back from its sender. The phone path is
        // stored here, so a later change of m_currentIndex can't redirect the open to another
        // file.
        action->setProperty("app", app);
        action->setProperty("url", phonePath);
        connect(action, &QAction::triggered, this, &MobileAlbumView::actionOpenFileByApp);
    }
}

// Tries the sources from the most to the least exact: the icon as a file, the icon as a theme
// name, the desktop file's own name in the theme, a picture whose name contains it, and last the
// fallback.
QIcon MobileAlbumView::searchAppIcon(const DesktopFile& entry, const QIcon& fallback)
{
    const QString iconText = entry.getIcon();
    if (QFileInfo::exists(iconText)) {
        const QIcon icon(iconText);
        // A file that exists but gives a null icon doesn't end the search.
        if (!icon.isNull()) {
            return icon;
        }
    }
    const QIcon themed = QIcon::fromTheme(iconText);
    if (!themed.isNull()) {
        return themed;
    }
    // For example, "/usr/share/applications/viewer.desktop" becomes "viewer".
    const QString base = entry.getFileName().section(QLatin1Char('/'), -1).remove(QStringLiteral(".desktop"));
    const QIcon named = QIcon::fromTheme(base);
    if (!named.isNull()) {
        return named;
    }
    const QDir pixmaps(ClientSettings::instance().pixmapsFolder());
    // Sorting by name makes the choice repeatable when several pictures match: for "viewer",
    // "imageviewer.png" wins over "viewer.png" because it comes first.
    const QStringList pictures = pixmaps.entryList(QDir::Files, QDir::Name);
    for (const QString& picture : pictures) {
        if (picture.contains(base, Qt::CaseSensitive)) {
            return QIcon(pixmaps.filePath(picture));
        }
    }
    return fallback;
}
