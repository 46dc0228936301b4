// Large thumbnails of videos made by the file manager's video thumbnail tool.
#pragma once

#include <QImage>
#include <QString>

namespace VideoThumbnail {

// The picture the tool prints for the video at path; null when the tool fails, is late or prints no PNG.
QImage runTool(const QString& path);
// The large thumbnail of the video at path, marked with its URI and modification time; one so marked for the
// file's current modification time is reused. "" on failure.
QString markedThumbnail(const QString& path);

} // namespace VideoThumbnail

// The large thumbnail of path for previews: an existing one is returned as it is, else the tool makes one,
// saved without marks. "" on failure; blocks for up to the tool's time-out.
QString createThumbnail(const QString& path);
