// MobileAlbumView: the album page of the phone place: the tiles of a category or the files of a phone album, in
// the order they were handed over.
#pragma once

#include "iteminfo.h"

#include <QList>
#include <QWidget>

class QListView;
class QStringListModel;

class MobileAlbumView : public QWidget
{
    Q_OBJECT

public:
    explicit MobileAlbumView(QWidget* parent = nullptr);

    // Adds the items after those shown; a listing that arrives page by page is added page by page.
    void initModel(const QList<ItemInfo>& items);
    // The page's local cache folder, given with a final "/": the local copies of its files go there.
    void SetCurrentCachePath(const QString& path);
    // The items whose rows lie in the list's viewport, in row order.
    QList<ItemInfo> visibleIndexes() const;

signals:
    // A tile of kind "userdir" was opened.
    void sig_goWidget(const QString& name);
    // The list was scrolled, or slotVerticalScrollBarValChanged was called.
    void sigVerticalScrollBarValChanged();

public slots:
    void slotVerticalScrollBarValChanged();

private:
    QListView* m_listView = nullptr;
    QStringListModel* m_model = nullptr;
    QList<ItemInfo> m_items; // row i of m_model shows m_items[i]
    QString m_cachePath;
};
