// MobileAlbumListView: viewport probes, the drag out, the paste key and focus.
#include "mobilealbumlistview.h"

#include "common/phonelistview.h"
#include "mobilealbummodel.h"
#include "mobilealbumviewitemdelegate.h"
#include "phoneuploads.h"

#include "zarn/gui/yvfiledrag.h"
#include "zarn/gui/yvfiledragserver.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>

using Zarn::Gui::YvFileDrag;
using Zarn::Gui::YvFileDragServer;

MobileAlbumListView::MobileAlbumListView(QWidget* parent) : QListView(parent)
{
    setObjectName(QStringLiteral("MobileAlbum_list_view"));
    setAccessibleName(QStringLiteral("MobileAlbum_list_view"));
}

MobileAlbumViewItemDelegate* MobileAlbumListView::itemDelegate() const
{
    return qobject_cast<MobileAlbumViewItemDelegate*>(QListView::itemDelegate());
}

QModelIndexList MobileAlbumListView::visibleIndexes() const
{
    QModelIndexList indexes;
    if (!model() || !QListView::itemDelegate()) {
        return indexes;
    }
    const QSize size = QListView::itemDelegate()->sizeHint(viewOptions(), rootIndex());
    if (size.width() == -1) {
        return indexes;
    }
    const int s = spacing();
    const int stepX = size.width() + 2 * s - 1;
    const int stepY = size.height() + 2 * s - 1;
    if (stepX <= 0 || stepY <= 0) {
        return indexes;
    }
    for (int x = s; x <= width() - 1 - s; x += stepX) {
        for (int y = s; y <= height() - 1 - s; y += stepY) {
            const QModelIndex index = indexAt(QPoint(x, y));
            if (index.isValid()) {
                indexes.append(index);
            }
        }
    }
    return indexes;
}

void MobileAlbumListView::drag2PC(const QModelIndexList& indexes, const QString& path)
{
    emit sigDragToPC(indexes, path);
}

void MobileAlbumListView::pasteToPhone(const QList<QUrl>& urls)
{
    emit sigPasteToPhone(PhoneUploads::localPaths(urls));
}

void MobileAlbumListView::slotDragPath(const QUrl& url)
{
    m_dragPath = url.toLocalFile();
}

void MobileAlbumListView::mousePressEvent(QMouseEvent* event)
{
    m_pressedOnItem = indexAt(event->pos()).isValid();
    QListView::mousePressEvent(event);
}

void MobileAlbumListView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressedOnItem) {
        QListView::mouseMoveEvent(event);
        return;
    }
    if ((event->buttons() & Qt::LeftButton) && !m_dragServer) {
        dragOut(selectedIndexes());
    }
}

// Runs the toolkit's file drag: the drop target names its folder through the server instead of receiving URLs,
// and the items are downloaded there once the target took the copy.
void MobileAlbumListView::dragOut(const QModelIndexList& indexes)
{
    if (indexes.isEmpty() || indexes.constFirst().data(MobileAlbumModel::IconNameRole).toString().isEmpty()) {
        return;
    }
    m_isDragging = true;
    m_dragServer = new YvFileDragServer(this);
    auto* drag = new YvFileDrag(this, m_dragServer);
    const QVariant decoration = indexes.constFirst().data(Qt::DecorationRole);
    if (decoration.type() == QVariant::Pixmap) {
        drag->setPixmap(decoration.value<QPixmap>());
    } else if (decoration.type() == QVariant::Icon) {
        drag->setPixmap(decoration.value<QIcon>().pixmap(QSize(24, 24), QIcon::Normal, QIcon::Off));
    }
    drag->setMimeData(new QMimeData);
    connect(drag, &YvFileDrag::targetUrlChanged, this, &MobileAlbumListView::slotDragPath);
    // The drag runs an event loop of its own, in which the page may be released: no longer shown, then deleted.
    const QPointer<MobileAlbumListView> alive(this);
    const Qt::DropAction action = drag->exec(Qt::CopyAction);
    if (!alive) {
        return;
    }
    drag->deleteLater();

    m_dragServer->setProgress(100);
    m_dragServer->deleteLater();
    m_dragServer = nullptr;
    // Without a folder to download into there is nothing to do; the phone's files never go to another place.
    if (action == Qt::CopyAction && QFileInfo(m_dragPath).isDir() && isVisible()) {
        drag2PC(indexes, m_dragPath);
    }
    m_isDragging = false;
    m_dragPath.clear();
}

void MobileAlbumListView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Paste)) {
        const QList<QUrl> urls = PhoneListView::clipboardUrls();
        if (!urls.isEmpty()) {
            pasteToPhone(urls);
        }
    }
    if (event->key() == Qt::Key_F2) {
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void MobileAlbumListView::focusInEvent(QFocusEvent* event)
{
    QListView::focusInEvent(event);
    emit sig_renameOK();
}
