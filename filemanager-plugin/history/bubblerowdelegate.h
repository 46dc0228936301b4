// BubbleRowDelegate: the history list's delegate: each row is its bubble, which covers the row.
#pragma once

#include <QStyledItemDelegate>

// The list places every bubble again at each layout, also the rows far from view: placing one costs only its move.
class BubbleRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The bubble on the row's rectangle.
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
};
