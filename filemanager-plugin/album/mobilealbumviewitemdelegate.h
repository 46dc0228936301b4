// MobileAlbumViewItemDelegate: paints the tiles of an album page (a rounded background by hover and selection, the
// icon in the upper third, a check mark when selected, the name wrapped below and elided on its last line) and
// provides the rename editor, which edits the name without its extension.
#pragma once

#include <QIcon>
#include <QList>
#include <QRectF>
#include <QStyledItemDelegate>
#include <QTextOption>

class MobileAlbumView;
class QTextLayout;

class MobileAlbumViewItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // parent: the album page, whose font becomes the shared UI font at 14 px.
    explicit MobileAlbumViewItemDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

    // Draws the layout's text into rect as elideText does, a line of the list's font height each; returns the
    // rectangles of the lines drawn.
    virtual QList<QRectF> drawText(const QModelIndex& index, QPainter* painter, QTextLayout* layout, const QRectF& rect,
                                   qreal radius, const QBrush& background, QTextOption::WrapMode wordWrap,
                                   Qt::TextElideMode mode, int flags, const QColor& shadowColor) const;
    // A hook to set up the layout before drawing; nothing by default.
    virtual void initTextLayout(const QModelIndex& index, QTextLayout* layout) const;
    QList<QRectF> drawText(const QModelIndex& index, QPainter* painter, const QString& text, const QRectF& rect,
                           qreal radius, const QBrush& background, QTextOption::WrapMode wordWrap,
                           Qt::TextElideMode mode, int flags, const QColor& shadowColor) const;

    // Lays the text out in lines of lineHeight within size: as many as fit (at least one), the last one elided by
    // mode. With a painter each line is drawn at offset and below; lines and boundingRegion, when given, receive
    // each line's text and rectangle.
    static void elideText(QTextLayout* layout, const QSizeF& size, QTextOption::WrapMode wordWrap,
                          Qt::TextElideMode mode, qreal lineHeight, int flags, QStringList* lines, QPainter* painter,
                          QPointF offset, const QColor& shadowColor, const QPointF& shadowOffset,
                          const QBrush& background, qreal backgroundRadius, QList<QRectF>* boundingRegion);
    // The icon's pixmap for size at pixelRatio, sharp on scaled screens; null for a null icon or one that reports
    // no usable size.
    static QPixmap getIconPixmap(const QIcon& icon, const QSize& size, qreal pixelRatio, QIcon::Mode mode,
                                 QIcon::State state);
    static void paintIcon(QPainter* painter, const QIcon& icon, const QRectF& rect, Qt::Alignment alignment,
                          QIcon::Mode mode, QIcon::State state);

    QString getNewName() const { return m_newName; }
    QString getOldName() const { return m_oldName; }
    void clearNewNameAfterRename() { m_newName.clear(); }

private:
    void paintTile(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    QSize iconSize(const QStyleOptionViewItem& option) const;
    // The height of the list's font (fallback's without a page).
    qreal lineHeight(const QFont& fallback) const;

    MobileAlbumView* m_view = nullptr;
    mutable QString m_oldName;
    mutable QString m_newName;
};
