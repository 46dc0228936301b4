// MobileAlbumModel: the items of one album page of the phone, in the order the listing handed them over; rows are
// never sorted or moved.
#pragma once

#include "common/phoneitemroles.h"
#include "iteminfo.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QMimeDatabase>

class AlbumIconCache;
class MobileAlbumView;
class QWidget;

// One row of MobileAlbumModel.
struct MobileAlbumModelItemData
{
    QString name;
    QString kind; // "splitter", "widget", "userdir"; empty for a phone file
    QString iconName;
    QString path;
    QString splitterText;
    QWidget* widget = nullptr; // not owned
    int category = 5;          // 3 "splitter", 4 "widget", 0 "userdir", 5 anything else
};

// Of the shared roles it answers ICategoryRole, IconNameRole and PhoneNameRole.
class MobileAlbumModel : public QAbstractItemModel, public PhoneItemRoles
{
    Q_OBJECT

public:
    // parent: the album page, whose list hosts the widget rows; any other parent hosts none.
    explicit MobileAlbumModel(QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Changes nothing: a rename takes effect through replaceItem once the daemon reports it.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Adds the records after the rows there, by addItem's rule, in one insertion; nothing is cleared.
    void initModel(const QList<ItemInfo>& list);
    // The row of the first item of that name, or -1.
    int findItem(const QString& name) const;
    // The record of a row as it was handed over.
    ItemInfo itemInfo(int row) const;
    // The folder where the daemon writes the album's thumbnails: their appearance is watched there.
    void setCacheFolder(const QString& folder);

    static void initItemData(MobileAlbumModelItemData& item, const ItemInfo& info, QWidget* w);

public slots:
    // Appends a row unless one of that name exists and info's path is empty or listed already.
    void addItem(const ItemInfo& info, QWidget* w = nullptr);
    void removeItem(const ItemInfo& info);
    // Overwrites in place the row of oldInfo's path.
    void replaceItem(const ItemInfo& oldInfo, const ItemInfo& newInfo);
    // The row of the first item of that phone path, or -1.
    int findItemByPhoneName(const QString& phoneName) const;

private:
    QIcon decoration(const MobileAlbumModelItemData& item) const;
    void announceIcons(const QStringList& iconNames);
    // The duplicate rule of addItem, by the counts below.
    bool isListed(const ItemInfo& info) const;
    // Counts the row's name and path in (by 1) or out (by -1).
    void count(const MobileAlbumModelItemData& item, int by);

    MobileAlbumView* m_view = nullptr;
    QList<MobileAlbumModelItemData> m_items;
    // Rows by name and by phone path, so that a listing's duplicate check looks at no other row.
    QHash<QString, int> m_nameCounts;
    QHash<QString, int> m_pathCounts;
    AlbumIconCache* m_icons = nullptr;
    QMimeDatabase m_mimeDatabase;
};
