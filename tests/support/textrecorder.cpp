// textsPaintedBy: a paint engine that records text items, on a device as large as the widget.
#include "textrecorder.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QTextItem>
#include <QWidget>

#include <climits>

namespace {

// Lets a widget paint on a device without pixels and keeps only the text. TextRecorder answers the
// painter's questions about size and resolution and hands out its engine. The engine remembers the
// pen and transform from updateState, because drawTextItem is given neither, and joins them to
// each text as it arrives; shapes and images are dropped. Each call of textsPaintedBy uses a fresh
// recorder, so no texts carry over.
class TextRecordingEngine : public QPaintEngine
{
public:
    TextRecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    QList<DrawnText> texts;

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& state) override
    {
        // Only the parts marked dirty have changed; the others keep their remembered values.
        if (state.state() & QPaintEngine::DirtyPen) {
            m_pen = state.pen();
        }
        if (state.state() & QPaintEngine::DirtyTransform) {
            m_transform = state.transform();
        }
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath&) override {}
    void drawRects(const QRectF*, int) override {}
    void drawLines(const QLineF*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawPoints(const QPointF*, int) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawTextItem(const QPointF& point, const QTextItem& item) override
    {
        // The point is in the painter's current coordinates: (5, 12) under a shift of (20, 30) is
        // recorded as (25, 42). The width is the item's own and is not transformed.
        texts << DrawnText{item.text(), m_transform.map(point), m_pen.color(), item.width()};
    }
    Type type() const override { return QPaintEngine::User; }

private:
    QPen m_pen;
    QTransform m_transform;
};

class TextRecorder : public QPaintDevice
{
public:
    explicit TextRecorder(const QSize& size) : m_size(size) {}

    QPaintEngine* paintEngine() const override { return &m_engine; }
    QList<DrawnText> texts() const { return m_engine.texts; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmWidthMM:
        case PdmHeightMM:
            return 100;
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            // A fixed resolution makes a 12-point font 12 * 96 / 72 = 16 pixels, whatever the
            // screen.
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // The ratio as a fixed-point integer, where the scale itself stands for 1.
            return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize m_size;
    // Mutable because paintEngine() is const but must return a pointer through which the painter
    // changes the engine.
    mutable TextRecordingEngine m_engine;
};

} // namespace

QList<DrawnText> textsPaintedBy(QWidget* widget)
{
    TextRecorder recorder(widget->size());
    widget->render(&recorder);
    return recorder.texts();
}
