// BubblePicture: what a picture row of the history shows: the picture cut to at most 3:1 and scaled to 132 pixels on
// its longer side. Its size comes from the file's header; the picture itself is decoded by the bounded decoder on a
// pool of its own.
#pragma once

#include <QFuture>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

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

// The geometry of the picture file at path from its header, its orientation applied; nothing when the header names no
// size (no readable picture) or the picture is of a format that the bounded decoder does not read.
std::optional<Geometry> headerGeometry(const QString& path);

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
