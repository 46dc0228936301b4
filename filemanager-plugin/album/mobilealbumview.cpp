// MobileAlbumView: the list, its rows and what lies in its viewport.
#include "mobilealbumview.h"

#include <QDebug>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>
#include <QVBoxLayout>

MobileAlbumView::MobileAlbumView(QWidget* parent) : QWidget(parent)
{
    m_model = new QStringListModel(this);
    m_listView = new QListView(this);
    m_listView->setModel(m_model);
    m_listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_listView->setUniformItemSizes(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_listView);

    connect(m_listView->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &MobileAlbumView::slotVerticalScrollBarValChanged);
    connect(m_listView, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        const ItemInfo& item = m_items.at(index.row());
        if (item.kind == QLatin1String("userdir")) {
            emit sig_goWidget(item.name);
        }
    });
}

void MobileAlbumView::initModel(const QList<ItemInfo>& items)
{
    qInfo() << "MobileAlbumView::initModel";
    const int first = m_model->rowCount();
    m_model->insertRows(first, items.size());
    for (int i = 0; i < items.size(); ++i) {
        m_model->setData(m_model->index(first + i), items.at(i).name);
    }
    m_items.append(items);
}

void MobileAlbumView::SetCurrentCachePath(const QString& path)
{
    m_cachePath = path;
}

QList<ItemInfo> MobileAlbumView::visibleIndexes() const
{
    QList<ItemInfo> visible;
    const QRect viewport = m_listView->viewport()->rect();
    for (int row = 0; row < m_items.size(); ++row) {
        if (m_listView->visualRect(m_model->index(row)).intersects(viewport)) {
            visible.append(m_items.at(row));
        } else if (!visible.isEmpty()) {
            break; // rows run top to bottom: the rest lie below the viewport
        }
    }
    return visible;
}

void MobileAlbumView::slotVerticalScrollBarValChanged()
{
    emit sigVerticalScrollBarValChanged();
}
