// PhoneViewItemDelegate: paints the phone root page's category tiles: a rounded background, the icon and the name.
#pragma once

#include <QModelIndex>
#include <QStyledItemDelegate>

class PhoneView;

class PhoneViewItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // parent: the page, whose font becomes the shared UI font at 15 px; the list inherits it.
    explicit PhoneViewItemDelegate(QObject* parent = nullptr);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void paintTile(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintSplitter(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // The list's icon edge (48).
    int iconEdge() const;

    PhoneView* m_parent = nullptr;
};
