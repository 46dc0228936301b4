// PictureProgressBarWidget: the ring over a picture row's picture while it is being sent.
#pragma once

#include <QWidget>

class QPainter;
class QPen;

class PictureProgressBarWidget : public QWidget
{
    Q_OBJECT

public:
    explicit PictureProgressBarWidget(QWidget* parent = nullptr);
    ~PictureProgressBarWidget() override;

    void setProgressBarWidgetSize(int w, int h);
    void drawGrayCircle(QPainter* painter);
    void drawWhiteCircle(QPainter* painter);

    // Progress between m_minimum and m_maximum; the bubble writes it before it repaints.
    double m_value = 0;
    double m_minimum = 0;
    double m_maximum = 100;
    QPen* m_pen = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;
};
