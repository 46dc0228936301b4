// MobileAlbumView: the album page of the phone place: the tiles of a category or the files of a phone album as an
// icon grid, in the order they were handed over, with the thumbnails that the daemon writes into the page's cache
// folder.
#pragma once

#include "iteminfo.h"

#include <QList>
#include <QWidget>

class MobileAlbumListView;
class MobileAlbumModel;
class MobileAlbumViewItemDelegate;

class MobileAlbumView : public QWidget
{
    Q_OBJECT

public:
    explicit MobileAlbumView(QWidget* parent = nullptr);
    ~MobileAlbumView() override;

    // Adds the items after those shown; a listing that arrives page by page is added page by page.
    void initModel(const QList<ItemInfo>& items);
    // The page's local cache folder, given with a final "/": the thumbnails and local copies of its files go there.
    void SetCurrentCachePath(const QString& path);
    // The items under the list's viewport probes (an item may be listed twice), with name, kind, icon name and
    // phone path.
    QList<ItemInfo> visibleIndexes() const;
    MobileAlbumListView* view() const { return m_listView; }

    // The page's icon sizes; the grid uses the second.
    static const QList<int> iconsizes;

signals:
    // A tile of kind "userdir" was opened.
    void sig_goWidget(const QString& name);
    // The list was scrolled, or slotVerticalScrollBarValChanged was called.
    void sigVerticalScrollBarValChanged();

public slots:
    void slotVerticalScrollBarValChanged();

private:
    MobileAlbumListView* m_listView = nullptr;
    MobileAlbumModel* m_model = nullptr;
    MobileAlbumViewItemDelegate* m_delegate = nullptr;
    QString m_currentCachePath;
};
