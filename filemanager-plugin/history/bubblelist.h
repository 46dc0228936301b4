// BubbleList: the history's list of rows, each row a bubble widget of its own placed on the row only near the view.
#pragma once

#include <QHash>
#include <QListWidget>
#include <QSet>

// The view would place every index widget, also those far from view, at each layout and move every child of its
// viewport at each scroll: with thousands of rows, adding a few at the top would cost as much as all of them. A row's
// widget lives as long as the row, with its state, but sits on the viewport only while the row is within a viewport's
// height of the view; farther away it waits hidden on a shelf outside the viewport. The list scrolls by pixels, and a
// list that rests on its newest row stays on it while rows come, go or change their height.
class BubbleList : public QListWidget
{
    Q_OBJECT

public:
    explicit BubbleList(QWidget* parent = nullptr);

    // Inserts count empty rows at row in one insertion.
    void insertEmptyRows(int row, int count);

    // Gives item's row its widget, which the list keeps until takeRowWidget.
    void setRowWidget(QListWidgetItem* item, QWidget* widget);
    // The caller owns the widget again; it is parked off the viewport, hidden.
    QWidget* takeRowWidget(QListWidgetItem* item);
    QWidget* rowWidget(QListWidgetItem* item) const;
    QWidget* rowWidget(int row) const;
    // The item whose row widget is widget, or nullptr.
    QListWidgetItem* itemOf(const QWidget* widget) const;
    // The row's height and the place of its widget follow at the next layout.
    void setRowSize(QListWidgetItem* item, const QSize& size);
    // Places the widgets of the rows near the view now, rather than once the events already posted have run.
    void placeRows();

protected:
    void updateGeometries() override;
    void updateEditorGeometries() override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // Once the events already posted have run, so that a burst of insertions and scrolls costs one placing.
    void placeRowsLater();
    // The row at the viewport's y; the first or last row where y lies above or below every row.
    int rowNear(int y) const;
    void park(QWidget* widget);
    static void fitHeight(QWidget* widget, const QSize& rowSize);

    QWidget* m_shelf = nullptr;
    QHash<QListWidgetItem*, QWidget*> m_widgets;
    QHash<const QWidget*, QListWidgetItem*> m_items;
    QSet<QWidget*> m_placed; // on the viewport
    bool m_placingPosted = false;
};
