// PointLabel: a white dot of 5 × 5 px.
#pragma once

#include "zarn/widget/yvlabel.h"

class PointLabel : public Zarn::Widget::YvLabel
{
    Q_OBJECT

public:
    explicit PointLabel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
