// CustomPressedLabel: a label that reports every mouse press on it.
#pragma once

#include "zarn/widget/yvlabel.h"

class CustomPressedLabel : public Zarn::Widget::YvLabel
{
    Q_OBJECT

public:
    explicit CustomPressedLabel(QWidget* parent = nullptr);

signals:
    void sigClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
