// The toolkit's wrapping layout: items left to right, a new row when the next one does not fit.
#pragma once

#include <QLayout>
#include <QList>

namespace Zarn {
namespace Widget {

class YvFlowLayout : public QLayout
{
    Q_OBJECT

public:
    explicit YvFlowLayout(QWidget* parent = nullptr);
    ~YvFlowLayout() override;

    int horizontalSpacing() const { return m_horizontalSpacing; }
    int verticalSpacing() const { return m_verticalSpacing; }
    void setHorizontalSpacing(int spacing);
    void setVerticalSpacing(int spacing);

    void addItem(QLayoutItem* item) override;
    int count() const override { return m_items.size(); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override { return minimumSize(); }
    void setGeometry(const QRect& rect) override;
    void invalidate() override;

private:
    // Places the items in rect when apply is set; returns the height they take.
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> m_items;
    int m_horizontalSpacing = 10;
    int m_verticalSpacing = 10;
    // Layouts above ask these many times per pass; each answer walks every item. Cleared by invalidate().
    mutable int m_heightForWidthOf = -1;
    mutable int m_heightForWidth = 0;
    mutable QSize m_minimumSize;
    // The rectangle the items were last placed in; placing them again there changes nothing.
    QRect m_placedIn;
};

} // namespace Widget
} // namespace Zarn
