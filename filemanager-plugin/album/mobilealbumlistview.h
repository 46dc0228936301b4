// MobileAlbumListView: the icon grid of an album page: reports the items in its viewport, drags selected phone
// files out to a folder of the desktop, turns the paste key into files to send, and tells the page when to send a
// pending rename.
#pragma once

#include <QListView>
#include <QUrl>

class MobileAlbumViewItemDelegate;

namespace Zarn {
namespace Gui {
class YvFileDragServer;
} // namespace Gui
} // namespace Zarn

class MobileAlbumListView : public QListView
{
    Q_OBJECT

public:
    explicit MobileAlbumListView(QWidget* parent = nullptr);

    // The delegate, when it is the album's.
    MobileAlbumViewItemDelegate* itemDelegate() const;
    // The items under a grid of probe points one tile apart, column by column from the left, each column top to
    // bottom; an item under two probes is listed twice.
    QModelIndexList visibleIndexes() const;
    // The page downloads the items into path.
    void drag2PC(const QModelIndexList& indexes, const QString& path);
    // Whether the list is dragging items out.
    bool isDragging() const { return m_isDragging; }
    // Emits sigPasteToPhone with the local files among urls, in order (possibly none).
    void pasteToPhone(const QList<QUrl>& urls);

signals:
    // Never emitted by the list: F2 does nothing here.
    void sigRenameKeyPress();
    // The list gained focus: the page sends a pending rename.
    void sig_renameOK();
    void sigDragToPC(const QModelIndexList& indexlist, const QString& path);
    void sigPasteToPhone(const QStringList& fileList);

public slots:
    void slotDragPath(const QUrl& url);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void dragOut(const QModelIndexList& indexes);

    bool m_isDragging = false;
    Zarn::Gui::YvFileDragServer* m_dragServer = nullptr;
    QString m_dragPath;
    bool m_pressedOnItem = false;
};
