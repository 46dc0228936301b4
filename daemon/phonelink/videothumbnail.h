// Large thumbnails of local files, marked for the file they show, and those of videos made by the file manager's
// video thumbnail tool.
#pragma once

#include <QImage>
#include <QString>

#include <functional>

namespace VideoThumbnail {

// The picture the tool prints for the video at path; null when the tool fails, is late or prints no PNG.
QImage runTool(const QString& path);

} // namespace VideoThumbnail

// The large thumbnail of the file at path: one marked with the file's URI and current modification time is reused,
// else make's picture is saved there so marked. "" when make gives no picture or the save fails.
QString markedThumbnail(const QString& path, const std::function<QImage()>& make);

// The large thumbnail of path for previews: an existing one is returned as it is, else the tool makes one,
// saved without marks. "" on failure; blocks for up to the tool's time-out.
QString createThumbnail(const QString& path);
