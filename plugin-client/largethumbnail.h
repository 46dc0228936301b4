// Large (256 px) thumbnails of local files in the desktop's shared cache: the bounded picture read and the one
// writer of the plug-ins.
#pragma once

#include <QImage>
#include <QString>

class QImageReader;
class QSize;

namespace LargeThumbnail {

// Longest edge of a large thumbnail, in pixels.
constexpr int kEdge = 256;

// "<home>/.cache/thumbnails/large/<lowercase hex MD5 of the file's fully encoded URL>.png", the toolkit's name.
QString path(const QString& file);

// What reader is open on, its orientation applied. A picture of the given size larger than kEdge x kEdge, or any
// picture when fit is set (vector pictures), is decoded straight to fit kEdge x kEdge with its aspect kept, never
// at full size. Null when the reader fails.
QImage readFitting(QImageReader& reader, const QSize& size, bool fit);

// path(file) when a thumbnail is there whose "Thumb::MTime" is file's modification time; "" otherwise, so that a
// thumbnail of an older version of the file is made again.
QString currentPath(const QString& file);

// The thumbnail picture of file when its type (by name and content) is an image; null, the failure logged,
// otherwise.
QImage readPicture(const QString& file);

// Writes image as file's large thumbnail: PNG at quality 80 marked with "Thumb::URI" and "Thumb::MTime", mode 0600,
// written under a temporary name and renamed over an older one. The folder is never created: without it the write
// fails. Logs "thumbnailFileName" with the path, and "Can not save image to " with it on failure.
bool write(const QString& file, QImage image);

// The large thumbnail of the picture file: a current one as it is, else one read and written now. "" when file is
// missing ("ImageRelayWidget picture not exist"), is no picture or the thumbnail cannot be written.
QString pictureThumbnail(const QString& file);

} // namespace LargeThumbnail
