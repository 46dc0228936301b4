// CustomIconLabel: paints one file icon, or a pile of two with the rear one raised behind the front one.
#pragma once

#include "zarn/widget/yvlabel.h"

#include <QIcon>

class CustomIconLabel : public Zarn::Widget::YvLabel
{
    Q_OBJECT

public:
    explicit CustomIconLabel(QWidget* parent = nullptr);

    // A null back icon paints front alone, centred at singleSize; otherwise front centred at frontSize over back
    // at backSize, back raised by raise + 1 px (at most its own height).
    void setIcons(const QIcon& front, const QIcon& back, int singleSize, int frontSize, int backSize, int raise);
    // Paints nothing until the next setIcons.
    void clearIcons();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QIcon m_frontIcon;
    QIcon m_backIcon;
    bool m_twoIcons = false;
    int m_singleSize = 96;
    int m_frontSize = 84;
    int m_backSize = 72;
    int m_raise = 7;
};
