// Large (256 px) thumbnails of local files in the desktop's shared cache: the bounded picture read and the one
// writer of the plug-ins.
#pragma once

#include <QImage>
#include <QString>

namespace LargeThumbnail {

// Longest edge of a large thumbnail, in pixels.
constexpr int kEdge = 256;

// "<home>/.cache/thumbnails/large/<lowercase hex MD5 of the file's fully encoded URL>.png", the toolkit's name.
QString path(const QString& file);

// path(file) when a thumbnail is there whose "Thumb::MTime" is file's modification time; "" otherwise, so that a
// thumbnail of an older version of the file is made again. Reads the thumbnail's marks, never its picture; still a
// read of the disk, so a worker's call.
QString currentPath(const QString& file);

// The thumbnail picture of file, fitted into kEdge x kEdge, when its type (by name and content) is an image: read by
// the bounded decoder, a vector picture vetted first and enlarged to fit when drawn smaller; null, the failure logged,
// otherwise. Blocking: a worker's call.
QImage readPicture(const QString& file);

// Writes image as file's large thumbnail: PNG at quality 80 marked with "Thumb::URI" and "Thumb::MTime", mode 0600,
// written under a temporary name and renamed over an older one. The folder is never created: without it the write
// fails. Logs "thumbnailFileName" with the path, and "Can not save image to " with it on failure.
bool write(const QString& file, QImage image);

// The large thumbnail of the picture file: a current one as it is, else one read and written now. "" when file is
// missing ("ImageRelayWidget picture not exist"), is no picture or the thumbnail cannot be written.
QString pictureThumbnail(const QString& file);

} // namespace LargeThumbnail
