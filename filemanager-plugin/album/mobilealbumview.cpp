// MobileAlbumView: the grid with its model and delegate, and what lies in its viewport.
#include "mobilealbumview.h"

#include "mobilealbumlistview.h"
#include "mobilealbummodel.h"
#include "mobilealbumviewitemdelegate.h"

#include <QDebug>
#include <QScrollBar>
#include <QVBoxLayout>

const QList<int> MobileAlbumView::iconsizes = {48, 64, 96, 128, 256};

MobileAlbumView::MobileAlbumView(QWidget* parent) : QWidget(parent)
{
    m_listView = new MobileAlbumListView;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 10, 0, 0);
    layout->addWidget(m_listView);

    m_model = new MobileAlbumModel(this);
    m_listView->setModel(m_model);
    m_delegate = new MobileAlbumViewItemDelegate(this);
    m_listView->setItemDelegate(m_delegate);

    m_listView->setWrapping(true);
    m_listView->setFlow(QListView::LeftToRight);
    m_listView->setResizeMode(QListView::Adjust);
    m_listView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    const int icon = iconsizes.at(1);
    m_listView->setIconSize(QSize(icon, icon));
    m_listView->setContextMenuPolicy(Qt::CustomContextMenu);
    m_listView->setFrameShape(QFrame::NoFrame);
    m_listView->viewport()->setAutoFillBackground(false);

    connect(m_listView, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.data(MobileAlbumModel::ICategoryRole).toInt() == 0) {
            emit sig_goWidget(index.data(Qt::DisplayRole).toString());
        }
    });
    connect(m_listView->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &MobileAlbumView::slotVerticalScrollBarValChanged);
}

MobileAlbumView::~MobileAlbumView()
{
    m_listView->setModel(nullptr);
    delete m_model;
}

void MobileAlbumView::initModel(const QList<ItemInfo>& items)
{
    qInfo() << "MobileAlbumView::initModel";
    m_model->initModel(items);
}

void MobileAlbumView::SetCurrentCachePath(const QString& path)
{
    m_currentCachePath = path;
    qInfo() << "SetCurrentCachePathSetCurrentCachePath" << path;
    m_model->setCacheFolder(path);
}

QList<ItemInfo> MobileAlbumView::visibleIndexes() const
{
    QList<ItemInfo> visible;
    for (const QModelIndex& index : m_listView->visibleIndexes()) {
        visible.append(m_model->itemInfo(index.row()));
    }
    return visible;
}

void MobileAlbumView::slotVerticalScrollBarValChanged()
{
    emit sigVerticalScrollBarValChanged();
}
