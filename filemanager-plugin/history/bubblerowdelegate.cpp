// BubbleRowDelegate: bubble places without the style's item layout.
#include "bubblerowdelegate.h"

#include <QWidget>

void BubbleRowDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const
{
    Q_UNUSED(index)
    editor->setGeometry(option.rect);
}
