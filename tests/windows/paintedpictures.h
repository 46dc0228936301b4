// PaintedPictures: every picture a window paints, as its own paint code draws it.
#pragma once

#include <QList>
#include <QRectF>
#include <QSize>
#include <QString>

class QWidget;

namespace PaintedPictures {

struct Drawn
{
    const QWidget* painter; // the widget whose paint code drew it; null for a painter of its own
    QSize pixels;           // the picture's own pixels that were drawn
    QRectF covered;         // what they cover, in device pixels of the window
};

// Renders window at its own device pixel ratio onto a device that paints nothing and notes each pixmap and image
// drawn: from its own source pixels, over the device pixels its painter's transform maps them to.
QList<Drawn> of(QWidget* window);

} // namespace PaintedPictures
