// PhoneModel: the category tiles of the phone root page ("Photos", "Videos", "Docs", "Music"), shown only while the
// phone belongs to the desktop user's account.
#pragma once

#include "common/phoneitemroles.h"
#include "iteminfo.h"

#include <QAbstractItemModel>
#include <QList>

class PhoneView;
class QWidget;

// One row of PhoneModel.
struct PhoneModelItemData
{
    QString name;
    QString kind; // "userdir", "splitter" or "widget"
    QString iconName;
    QString path;
    QString splitterText;
    QWidget* widget = nullptr; // not owned
    int category = 0;          // 0 "userdir", 3 "splitter", 4 "widget"
};

// Of the shared roles it answers only ICategoryRole.
class PhoneModel : public QAbstractItemModel, public PhoneItemRoles
{
    Q_OBJECT

public:
    // parent: the page (PhoneView) whose list hosts the widget rows; any other parent hosts none.
    explicit PhoneModel(QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    // No rows while the same-account flag is false.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Accepts the edit role and changes nothing.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    int itemCount() const { return m_itemCount; }
    // A change of the flag resets the model, so that views lay the rows out again.
    void setSameTesselIdFlag(bool same);
    // The row of the first entry named name, or -1.
    int findItem(const QString& name) const;

public slots:
    // Appends an entry unless one of that name exists; w is the widget of a "widget" entry.
    void addItem(const ItemInfo& info, QWidget* w = nullptr);
    // Drops every row; the entry count stays.
    void removeAllItem();

signals:
    void itemPhoneCountChanged(int nitems);

private:
    void initModel();
    static QList<ItemInfo> InitPhoneFile();
    static void initItemData(PhoneModelItemData& row, const ItemInfo& info, QWidget* w);

    PhoneView* m_view = nullptr;
    QList<PhoneModelItemData> m_items;
    int m_itemCount = 0; // entries added that are neither "splitter" nor "widget"
    bool m_sameTesselId = false;
};
