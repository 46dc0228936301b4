// MyLabel: the side handle of the history panel, a picture that reports left clicks.
#pragma once

#include <QLabel>

class MyLabel : public QLabel
{
    Q_OBJECT

public:
    explicit MyLabel(QWidget* parent = nullptr);

signals:
    void sig_mouseLeftPress();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
