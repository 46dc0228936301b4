// MobileAlbumModel: rows, the duplicate rule of a listing, finders and the roles that the list and delegate read.
#include "mobilealbummodel.h"

#include "albumiconcache.h"
#include "mimeicon.h"
#include "mobilealbumlistview.h"
#include "mobilealbumview.h"

#include <QDebug>
#include <QIcon>
#include <QSet>

namespace {

// Holds the rows of an album page as a flat list and answers the list view's questions about them.
// Records enter through initModel or addItem, where isListed turns duplicates away by two hash
// counts. Every change of rows must pass through count too, or later duplicate checks would judge
// by rows that are gone. Removal and replacement find their row by phone path. Thumbnails come
// from an icon cache, whose iconsChanged signal leads back to announceIcons and a repaint of the
// rows concerned.
const QString kFolderIcon = QStringLiteral("folder");

} // namespace

// The cast finds the page even while its constructor is still running, because that constructor's
// body creates the model. With another parent m_view stays null and data() skips the widget rows.
MobileAlbumModel::MobileAlbumModel(QObject* parent)
    : QAbstractItemModel(parent), m_view(qobject_cast<MobileAlbumView*>(parent)), m_icons(new AlbumIconCache(this))
{
    connect(m_icons, &AlbumIconCache::iconsChanged, this, &MobileAlbumModel::announceIcons);
}

QModelIndex MobileAlbumModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || row >= m_items.size()) {
        return QModelIndex();
    }
    return createIndex(row, column, const_cast<MobileAlbumModelItemData*>(&m_items.at(row)));
}

QModelIndex MobileAlbumModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

// A flat list: items have no children.
int MobileAlbumModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_items.size();
}

int MobileAlbumModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant MobileAlbumModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size()) {
        return QVariant();
    }
    const MobileAlbumModelItemData& item = m_items.at(index.row());
    // The widget is attached when the view first asks for the row. The comparison keeps later
    // calls from setting it again, and a row whose widget is null already matches.
    if (item.category == 4 && m_view && m_view->view()->indexWidget(index) != item.widget) {
        m_view->view()->setIndexWidget(index, item.widget);
    }
    switch (role) {
    case Qt::DisplayRole:
        return item.name;
    case Qt::DecorationRole:
        return decoration(item);
    case ICategoryRole:
        return item.category;
    case IconNameRole:
        // Rows with the folder icon give no icon name or phone path, and
        // MobileAlbumListView::dragOut refuses to start a drag when the first item's icon name is
        // empty.
        return item.iconName == kFolderIcon ? QVariant() : QVariant(item.iconName);
    case PhoneNameRole:
        return item.iconName == kFolderIcon ? QVariant() : QVariant(item.path);
    default:
        return QVariant();
    }
}

// A thumbnail once its file decodes, else the icon of the name's MIME type (its generic icon, or a plain document,
// where the theme lacks it); pictures come from the cache, so painting reads no file.
QIcon MobileAlbumModel::decoration(const MobileAlbumModelItemData& item) const
{
    if (item.iconName == kFolderIcon) {
        return folderIcon();
    }
    // The test is case-sensitive and looks at the icon name, not the file name. A null icon from
    // the cache falls through to the MIME icon below, until announceIcons has the row drawn again.
    if (item.iconName.endsWith(QLatin1String("png"))) {
        const QIcon thumbnail = m_icons->icon(item.iconName);
        if (!thumbnail.isNull()) {
            return thumbnail;
        }
    }
    // MatchExtension judges by the name alone, as the file itself is on the phone: "clip.mp4" gets
    // a video icon without any read.
    return mimeTypeIcon(m_mimeDatabase.mimeTypeForFile(item.name, QMimeDatabase::MatchExtension));
}

bool MobileAlbumModel::setData(const QModelIndex&, const QVariant&, int)
{
    return false;
}

Qt::ItemFlags MobileAlbumModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= m_items.size()) {
        return Qt::NoItemFlags;
    }
    // A splitter row is neither selectable nor enabled, so it never becomes part of a selection.
    if (m_items.at(index.row()).category == 3) {
        return Qt::ItemIsEditable | Qt::ItemNeverHasChildren;
    }
    return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

void MobileAlbumModel::initModel(const QList<ItemInfo>& list)
{
    qInfo() << "show root file" << list.size();
    QList<MobileAlbumModelItemData> added;
    for (const ItemInfo& info : list) {
        if (isListed(info)) {
            continue;
        }
        MobileAlbumModelItemData item;
        initItemData(item, info, nullptr);
        // Counting at once, before the row is inserted, lets isListed catch a duplicate further
        // down the same list.
        count(item, 1);
        added.append(item);
    }
    if (added.isEmpty()) {
        return;
    }
    // With 3 rows there and 2 added, the new rows are 3 to 3 + 2 - 1 = 4. An empty batch would
    // give a last row before the first, hence the return above.
    beginInsertRows(QModelIndex(), m_items.size(), m_items.size() + added.size() - 1);
    m_items.append(added);
    endInsertRows();
}

int MobileAlbumModel::findItem(const QString& name) const
{
    for (int row = 0; row < m_items.size(); ++row) {
        if (m_items.at(row).name == name) {
            return row;
        }
    }
    return -1;
}

int MobileAlbumModel::findItemByPhoneName(const QString& phoneName) const
{
    for (int row = 0; row < m_items.size(); ++row) {
        if (m_items.at(row).path == phoneName) {
            return row;
        }
    }
    return -1;
}

ItemInfo MobileAlbumModel::itemInfo(int row) const
{
    // The row must exist: a -1 from one of the finders has to be caught by the caller.
    const MobileAlbumModelItemData& item = m_items.at(row);
    return ItemInfo{item.name, item.kind, item.iconName, item.path};
}

void MobileAlbumModel::setCacheFolder(const QString& folder)
{
    m_icons->setFolder(folder);
}

// Writes every field, so replaceItem can reuse a row without leaving an old widget or splitter
// text in it. The widget w is kept for kind "widget" only.
void MobileAlbumModel::initItemData(MobileAlbumModelItemData& item, const ItemInfo& info, QWidget* w)
{
    item.name = info.name;
    item.kind = info.kind;
    item.iconName = info.iconName;
    item.path = info.path;
    item.splitterText.clear();
    item.widget = nullptr;
    if (info.kind == QLatin1String("splitter")) {
        item.category = 3;
        item.splitterText = info.name;
    } else if (info.kind == QLatin1String("widget")) {
        item.widget = w;
        item.category = 4;
    } else if (info.kind == QLatin1String("userdir")) {
        item.category = 0;
    } else {
        item.category = 5;
    }
}

bool MobileAlbumModel::isListed(const ItemInfo& info) const
{
    // With one row "a.jpg" at "/x/a.jpg", another "a.jpg" at "/y/a.jpg" is let in, while "a.jpg"
    // with an empty path is refused.
    return m_nameCounts.contains(info.name) && (info.path.isEmpty() || m_pathCounts.contains(info.path));
}

void MobileAlbumModel::count(const MobileAlbumModelItemData& item, int by)
{
    for (auto [counts, key] : {std::make_pair(&m_nameCounts, &item.name), std::make_pair(&m_pathCounts, &item.path)}) {
        const int rows = counts->value(*key) + by;
        // A key is dropped when its count reaches 0, because isListed asks only whether the key is
        // there. Two rows named "a.jpg" count 2; removing one leaves 1 and the name stays listed.
        if (rows > 0) {
            counts->insert(*key, rows);
        } else {
            counts->remove(*key);
        }
    }
}

void MobileAlbumModel::addItem(const ItemInfo& info, QWidget* w)
{
    if (isListed(info)) {
        return;
    }
    MobileAlbumModelItemData item;
    initItemData(item, info, w);
    count(item, 1);
    beginInsertRows(QModelIndex(), m_items.size(), m_items.size());
    m_items.append(item);
    endInsertRows();
}

void MobileAlbumModel::removeItem(const ItemInfo& info)
{
    const int row = findItemByPhoneName(info.path);
    qInfo() << "removeItem row" << row << "info.iconName" << info.iconName;
    if (row < 0) {
        return;
    }
    beginRemoveRows(QModelIndex(), row, row);
    // Must come before removeAt, since it reads the name and path from the row itself.
    count(m_items.at(row), -1);
    m_items.removeAt(row);
    endRemoveRows();
}

void MobileAlbumModel::replaceItem(const ItemInfo& oldInfo, const ItemInfo& newInfo)
{
    const int row = findItemByPhoneName(oldInfo.path);
    if (row < 0) {
        return;
    }
    // The old name and path are counted out before initItemData overwrites them, and the new ones
    // counted in after. The duplicate rule is not applied here.
    count(m_items.at(row), -1);
    initItemData(m_items[row], newInfo, nullptr);
    count(m_items.at(row), 1);
    const QModelIndex changed = index(row, 0);
    emit dataChanged(changed, changed);
}

void MobileAlbumModel::announceIcons(const QStringList& iconNames)
{
    const QSet<QString> names(iconNames.cbegin(), iconNames.cend());
    for (int row = 0; row < m_items.size(); ++row) {
        if (names.contains(m_items.at(row).iconName)) {
            const QModelIndex changed = index(row, 0);
            // Naming the role tells views that only the picture changed. Several rows may share an
            // icon name, so the loop does not stop at the first match.
            emit dataChanged(changed, changed, {Qt::DecorationRole});
        }
    }
}
