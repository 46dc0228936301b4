// BubbleList: one insertion of empty rows without placing every bubble.
#include "bubblelist.h"

void BubbleList::insertEmptyRows(int row, int count)
{
    QStringList empty;
    for (int i = 0; i < count; ++i) {
        empty.append(QString());
    }
    m_holdPlaces = true;
    insertItems(row, empty);
    m_holdPlaces = false;
}

void BubbleList::updateEditorGeometries()
{
    if (!m_holdPlaces) {
        QListWidget::updateEditorGeometries();
    }
}
