// A paint device that draws nothing itself: its engine notes what a paint draws, and every draw the engine does not
// note is dropped.
#pragma once

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPen>
#include <QSize>
#include <QTransform>

// Draws nothing; keeps the painter's pen and transform (the device pixel ratio included) for what its subclass notes.
class RecordingEngine : public QPaintEngine
{
public:
    RecordingEngine() : QPaintEngine(AllFeatures) {}

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return User; }
    void updateState(const QPaintEngineState& state) override;

    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawTextItem(const QPointF&, const QTextItem&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawRects(const QRectF*, int) override {}
    void drawRects(const QRect*, int) override {}
    void drawLines(const QLineF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawEllipse(const QRect&) override {}
    void drawPoints(const QPointF*, int) override {}
    void drawPoints(const QPoint*, int) override {}

protected:
    const QPen& pen() const { return m_pen; }
    const QTransform& transform() const { return m_transform; }

private:
    QPen m_pen;
    QTransform m_transform;
};

// A device of size (in device-independent pixels) at a pixel ratio, painted through engine.
class RecordingDevice : public QPaintDevice
{
public:
    RecordingDevice(RecordingEngine& engine, const QSize& size, qreal ratio = 1)
        : m_engine(engine), m_size(size), m_ratio(ratio)
    {
    }

    QPaintEngine* paintEngine() const override { return &m_engine; }

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    RecordingEngine& m_engine;
    QSize m_size;
    qreal m_ratio;
};
