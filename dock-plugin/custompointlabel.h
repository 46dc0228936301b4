// CustomPointLabel: the green status dot of a menu row.
#pragma once

#include <QLabel>

class CustomPointLabel : public QLabel
{
    Q_OBJECT

public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override;
};
