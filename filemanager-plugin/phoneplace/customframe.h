// CustomFrame: the white rounded frame behind a QR code.
#pragma once

#include <QFrame>

class CustomFrame : public QFrame
{
    Q_OBJECT

public:
    explicit CustomFrame(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
