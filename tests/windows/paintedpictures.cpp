// PaintedPictures: a paint device that draws nothing and notes the pictures that a window's paint code draws on it.
#include "paintedpictures.h"

#include "recordingdevice.h"

#include <QPainter>
#include <QWidget>

namespace PaintedPictures {
namespace {

// Notes each picture with the transform its painter draws through, the device pixel ratio included.
class NotingEngine : public RecordingEngine
{
public:
    QList<Drawn> drawn;

    void drawPixmap(const QRectF& target, const QPixmap&, const QRectF& source) override { note(target, source); }

    void drawImage(const QRectF& target, const QImage&, const QRectF& source, Qt::ImageConversionFlags) override
    {
        note(target, source);
    }

    // Each tile covers the pixmap's own size at its own ratio.
    void drawTiledPixmap(const QRectF&, const QPixmap& pixmap, const QPointF&) override
    {
        note(QRectF(QPointF(0, 0), pixmap.size() / pixmap.devicePixelRatioF()), pixmap.rect());
    }

private:
    void note(const QRectF& target, const QRectF& source)
    {
        drawn.append(
            {dynamic_cast<const QWidget*>(painter()->device()), source.size().toSize(), transform().mapRect(target)});
    }
};

} // namespace

QList<Drawn> of(QWidget* window)
{
    NotingEngine engine;
    RecordingDevice device(engine, window->size(), window->devicePixelRatioF());
    window->render(&device);
    return engine.drawn;
}

} // namespace PaintedPictures
