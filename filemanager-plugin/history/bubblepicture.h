// BubblePicture: what a picture row of the history shows: the picture cut to at most 3:1 and scaled to 132 pixels on
// its longer side.
#pragma once

#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>

namespace BubblePicture {

// Longer side of the shown picture, in pixels.
constexpr int kEdge = 132;

struct Geometry
{
    QRect crop; // the part of the source that is shown: all of it, or a centred 3:1 strip
    QSize shown;
};

// The geometry for a source picture of that size (its orientation applied).
Geometry geometry(const QSize& source);

// The picture file at path as a row shows it, decoded straight at the shown size from the part it shows, never at
// full size; cached per path and modification time. Null when the file is no readable picture.
QPixmap load(const QString& path);

// A picture already in memory, cut and scaled the same way.
QPixmap fit(const QPixmap& picture);

} // namespace BubblePicture
