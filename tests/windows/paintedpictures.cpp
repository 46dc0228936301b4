// PaintedPictures: a paint device that draws nothing and notes the pictures that a window's paint code draws on it.
#include "paintedpictures.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QWidget>

namespace PaintedPictures {
namespace {

// Paints nothing; notes each picture with the transform its painter draws through, the device pixel ratio included.
class NotingEngine : public QPaintEngine
{
public:
    // Claiming all features keeps QPainter from emulating any, so a picture arrives as a picture
    // call with its transform beside it. The list is held by reference and must outlive the
    // engine.
    explicit NotingEngine(QList<Drawn>& drawn) : QPaintEngine(AllFeatures), m_drawn(drawn) {}

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return User; }

    // QPainter reports a changed state ahead of the draw it affects, so the transform kept here
    // holds for later draws until the flag comes again.
    void updateState(const QPaintEngineState& state) override
    {
        if (state.state() & DirtyTransform) {
            m_transform = state.transform();
        }
    }

    void drawPixmap(const QRectF& target, const QPixmap&, const QRectF& source) override { note(target, source); }

    void drawImage(const QRectF& target, const QImage&, const QRectF& source, Qt::ImageConversionFlags) override
    {
        note(target, source);
    }

    // Each tile covers the pixmap's own size at its own ratio.
    void drawTiledPixmap(const QRectF&, const QPixmap& pixmap, const QPointF&) override
    {
        // Noted once per call and at the origin, so only the size tells: a 64 px pixmap at ratio 2
        // covers 32 units, which a transform of scale 2 maps to 64 device pixels.
        note(QRectF(QPointF(0, 0), pixmap.size() / pixmap.devicePixelRatioF()), pixmap.rect());
    }

    // Several of the base versions forward to other draw functions; the empty ones end the call
    // here, so shapes and text leave no entry.
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF&, const QTextItem&) override {}
    void drawRects(const QRectF*, int) override {}
    void drawRects(const QRect*, int) override {}
    void drawLines(const QLineF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawEllipse(const QRect&) override {}
    void drawPoints(const QPointF*, int) override {}
    void drawPoints(const QPoint*, int) override {}

private:
    void note(const QRectF& target, const QRectF& source)
    {
        // The painter's device is the widget it was opened on, even while rendering is redirected
        // here; the cast gives null for any other device. A 32 x 32 target at scale 2 is noted as
        // 64 x 64, whatever the size of source.
        m_drawn.append(
            {dynamic_cast<const QWidget*>(painter()->device()), source.size().toSize(), m_transform.mapRect(target)});
    }

    QList<Drawn>& m_drawn;
    QTransform m_transform;
};

class NotingDevice : public QPaintDevice
{
public:
    // m_drawn is declared ahead of m_engine, so the list exists before the engine binds to it and
    // outlasts it.
    NotingDevice(const QSize& size, qreal ratio) : m_engine(m_drawn), m_size(size), m_ratio(ratio) {}

    QPaintEngine* paintEngine() const override { return &m_engine; }
    QList<Drawn> drawn() const { return m_drawn; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        constexpr int kDotsPerInch = 96;
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmWidthMM:
            return m_size.width() * 254 / (kDotsPerInch * 10);
        case PdmHeightMM:
            return m_size.height() * 254 / (kDotsPerInch * 10);
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return kDotsPerInch;
        case PdmDevicePixelRatio:
            // A whole number: ratio 1.5 becomes 2. The scaled metric below keeps the fraction, as
            // 1.5 times the scale.
            return qRound(m_ratio);
        case PdmDevicePixelRatioScaled:
            return qRound(m_ratio * devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QList<Drawn> m_drawn;
    mutable NotingEngine m_engine;
    QSize m_size;
    qreal m_ratio;
};

} // namespace

QList<Drawn> of(QWidget* window)
{
    NotingDevice device(window->size(), window->devicePixelRatioF());
    window->render(&device);
    // Returned by value, the list outlives device; its widget pointers hold only as long as the
    // widgets do.
    return device.drawn();
}

} // namespace PaintedPictures
