// BubbleList: the history's list of rows, which can hold its bubbles' places while rows go in at once.
#pragma once

#include <QListWidget>

// The list places every bubble, also those far from view, after each insertion; while rows are inserted before their
// sizes and bubbles are set, that work would be done twice, so it waits for the layout that follows.
class BubbleList : public QListWidget
{
    Q_OBJECT

public:
    using QListWidget::QListWidget;

    // Inserts count empty rows at row; the bubbles are placed at the next layout.
    void insertEmptyRows(int row, int count);

protected:
    void updateEditorGeometries() override;

private:
    bool m_holdPlaces = false;
};
