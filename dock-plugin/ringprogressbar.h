// RingProgressBar: a device's icon inside the ring that shows how far an offer to it has been sent.
#pragma once

#include <QWidget>

class RingProgressBar : public QWidget
{
    Q_OBJECT

public:
    // iconName: "computer" or "phone".
    explicit RingProgressBar(const QString& iconName, QWidget* parent = nullptr);

    // Back to the idle look with an empty ring, for a new offer.
    void reset();
    // The sending look: the light icon and the ring.
    void setSendStatus(bool sending);
    // Percent; the ring never falls and values above 100 are ignored.
    void setCurrentValue(int value);

    QString iconName() const { return m_iconName; }
    bool isSending() const { return m_isSending; }
    int value() const { return m_value; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintValue(QPainter& painter);
    QRectF ringSquare() const;

    QString m_iconName;
    bool m_isSending = false;
    double m_centerX = 0.0;
    double m_centerY = 0.0;
    double m_minValue = 0.0;
    double m_maxValue = 100.0;
    int m_radius = 0;
    int m_value = 0;
    int m_maxReached = 0;
};
