// SharpPixmap: pictures made at a device pixel ratio, so that a screen drawn at a scale shows them sharp.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace SharpPixmap {

// The file to read for a picture shown at ratio: its "@2x" twin where ratio is above 1 and the twin exists.
QString sourceFor(const QString& file, qreal ratio);

// The picture in file shown at size device-independent pixels (the file's own size when size is empty), made for
// ratio: an SVG is drawn at as many device pixels, a bitmap is read from its "@2x" twin where ratio is above 1 and
// the twin exists. Its device pixel ratio makes it cover size.
QPixmap fromFile(const QString& file, const QSize& size, qreal ratio);

// The icon's picture inside size (its aspect kept), from as many device pixels as ratio asks and the icon has; never
// shown larger than the icon gives.
QPixmap fromIcon(const QIcon& icon, const QSize& size, qreal ratio, QIcon::Mode mode = QIcon::Normal,
                 QIcon::State state = QIcon::Off);

} // namespace SharpPixmap
