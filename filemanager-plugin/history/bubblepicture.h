// BubblePicture: what a picture row of the history shows: the picture cut to at most 3:1 and scaled to 132 pixels on
// its longer side. The picture and its size come from the bounded decoder on a pool of its own; a square stand-in
// shows meanwhile.
#pragma once

#include <QFuture>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>

#include <atomic>
#include <memory>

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

// The size of the stand-in while a picture is decoded: its own size is known only once the bounded decoder has read it.
constexpr QSize kStandInSize(kEdge, kEdge);

// The picture of path as an earlier row decoded it, while the file is unchanged; null when there is none.
QPixmap cached(const QString& path);
// Keeps the decoded picture of path for later rows; the pixmap of it.
QPixmap keep(const QString& path, const QImage& picture);

// On the decoding pool: the picture file at path as a row shows it, read by the bounded decoder scaled down and cut;
// when the decoder cannot read the file, its large thumbnail (found or made) cut the same way; null when neither,
// and when the decoder refuses the picture as too large. Nothing is done when cancelled is set before the work starts.
// The pool is joined when the application ends.
QFuture<QImage> decodeLater(const QString& path, std::shared_ptr<std::atomic<bool>> cancelled);

// A picture already in memory, cut and scaled the same way.
QPixmap fit(const QPixmap& picture);

// What a row shows of a picture while it is decoded: a plain stand-in of the shown size.
QPixmap standIn(const QSize& shown);

} // namespace BubblePicture
