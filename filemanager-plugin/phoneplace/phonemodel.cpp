// PhoneModel: the four categories, the entry rows and the same-account flag.
#include "phonemodel.h"

#include "common/phonelistview.h"
#include "mimeicon.h"
#include "phoneview.h"

#include <QDebug>
#include <QIcon>

// Keeps a flat, single-column list of entries, filled on construction with four "userdir"
// categories. Entries pass from InitPhoneFile() through addItem() and initItemData() into m_items,
// where data() and flags() read them. rowCount() is the gate: while the same-account flag is false
// it reports 0, and since index(), data() and flags() check rows against it, the entries are
// hidden but kept. m_view stays null unless the parent is a PhoneView.
PhoneModel::PhoneModel(QObject* parent) : QAbstractItemModel(parent), m_view(qobject_cast<PhoneView*>(parent))
{
    initModel();
}

QModelIndex PhoneModel::index(int row, int column, const QModelIndex&) const
{
    if (row < 0 || row >= rowCount()) {
        return QModelIndex();
    }
    // The index carries the address of its entry in m_items, which
    // PhoneViewItemDelegate::sizeHint() reads back for widget rows. It is meant for immediate use,
    // not for keeping across changes of the list.
    return createIndex(row, column, const_cast<PhoneModelItemData*>(&m_items.at(row)));
}

QModelIndex PhoneModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

int PhoneModel::rowCount(const QModelIndex&) const
{
    return m_sameTesselId ? m_items.size() : 0;
}

int PhoneModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant PhoneModel::data(const QModelIndex& index, int role) const
{
    // An index made before the flag went false still counts as valid, but rowCount() is then 0, so
    // it gets no data.
    if (!index.isValid() || index.row() >= rowCount()) {
        return QVariant();
    }
    const PhoneModelItemData& row = m_items.at(index.row());
    if (row.kind == QLatin1String("widget") && m_view) {
        m_view->view()->setIndexWidget(index, row.widget);
    }
    switch (role) {
    case Qt::DisplayRole:
        if (row.kind == QLatin1String("userdir")) {
            return row.name;
        }
        if (row.kind == QLatin1String("splitter")) {
            return row.splitterText;
        }
        return QVariant();
    case Qt::DecorationRole:
        // A category is a folder: the plain folder where the theme lacks its own icon.
        if (row.kind != QLatin1String("userdir")) {
            return QVariant();
        }
        return QIcon::hasThemeIcon(row.iconName) ? QIcon::fromTheme(row.iconName) : folderIcon();
    case ICategoryRole:
        return row.category;
    default:
        return QVariant();
    }
}

Qt::ItemFlags PhoneModel::flags(const QModelIndex& index) const
{
    // 3 is the category of a splitter. Without the selectable and enabled flags it cannot be
    // picked like a tile.
    if (index.isValid() && index.row() < rowCount() && m_items.at(index.row()).category == 3) {
        return Qt::ItemNeverHasChildren;
    }
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

bool PhoneModel::setData(const QModelIndex&, const QVariant&, int role)
{
    return role == Qt::EditRole;
}

void PhoneModel::setSameTesselIdFlag(bool same)
{
    // An unchanged flag must not reset the model, as a reset costs the views their selection.
    if (same == m_sameTesselId) {
        return;
    }
    beginResetModel();
    m_sameTesselId = same;
    endResetModel();
}

int PhoneModel::findItem(const QString& name) const
{
    for (int row = 0; row < m_items.size(); ++row) {
        if (m_items.at(row).name == name) {
            return row;
        }
    }
    return -1;
}

void PhoneModel::addItem(const ItemInfo& info, QWidget* w)
{
    // The name is the key, whatever the kind: a second entry called "Photos" is dropped, even as a
    // splitter.
    if (findItem(info.name) >= 0) {
        return;
    }
    // Rows hidden by the flag are not announced to the views.
    const bool shown = m_sameTesselId;
    if (shown) {
        // Must precede the append, while size() is still the new row's number: with 4 entries
        // stored, row 4 is announced.
        beginInsertRows(QModelIndex(), m_items.size(), m_items.size());
    }
    PhoneModelItemData row;
    initItemData(row, info, w);
    m_items.append(row);
    if (shown) {
        endInsertRows();
    }
    // During construction the signal reaches nobody, since nothing can be connected yet; the first
    // count is read with itemCount().
    if (info.kind != QLatin1String("splitter") && info.kind != QLatin1String("widget")) {
        ++m_itemCount;
        emit itemPhoneCountChanged(m_itemCount);
    }
}

void PhoneModel::removeAllItem()
{
    qInfo() << "removeAllItem" << rowCount();
    if (m_items.isEmpty()) {
        return;
    }
    beginResetModel();
    m_items.clear();
    endResetModel();
}

void PhoneModel::initModel()
{
    const QList<ItemInfo> entries = InitPhoneFile();
    qInfo() << "get root file now" << entries.size();
    for (const ItemInfo& entry : entries) {
        if (entry.kind == QLatin1String("userdir")) {
            addItem(entry, nullptr);
        }
    }
}

QList<ItemInfo> PhoneModel::InitPhoneFile()
{
    const QString userdir = QStringLiteral("userdir");
    // Being static, the list takes its translated names once, at the first call: translations must
    // be loaded before the first model is made, and a later change of language leaves the names as
    // they are.
    static const QList<ItemInfo> categories = {
        {tr("Photos"), userdir, QStringLiteral("folder-pictures"), QString()},
        {tr("Videos"), userdir, QStringLiteral("folder-videos"), QString()},
        {tr("Docs"), userdir, QStringLiteral("folder-documents"), QString()},
        {tr("Music"), userdir, QStringLiteral("folder-music"), QString()},
    };
    return categories;
}

void PhoneModel::initItemData(PhoneModelItemData& row, const ItemInfo& info, QWidget* w)
{
    row.name = info.name;
    row.kind = info.kind;
    row.iconName = info.iconName;
    row.path = info.path;
    // A kind other than these three keeps the struct's default category 0 and is laid out as a
    // tile, though data() gives it neither text nor icon.
    if (info.kind == QLatin1String("splitter")) {
        row.category = 3;
        row.splitterText = info.name;
    } else if (info.kind == QLatin1String("widget")) {
        row.category = 4;
        row.widget = w;
    } else if (info.kind == QLatin1String("userdir")) {
        row.category = 0;
    }
}
