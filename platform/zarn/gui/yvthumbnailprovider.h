// Thumbnails of local pictures in the user's thumbnail cache, named by the freedesktop thumbnail rules.
#pragma once

#include <QFileInfo>
#include <QString>

namespace Zarn {
namespace Gui {

class YvThumbnailProvider
{
public:
    // Edge lengths, in pixels, of the thumbnail sizes.
    enum Size
    {
        Normal = 128,
        Large = 256
    };

    // Safe from any thread.
    static YvThumbnailProvider* instance();

    // The thumbnail of the picture info, made at most size on each edge, never enlarged, and written to
    // thumbnailPath (replacing one that is older than the picture). Returns that path, or "" when info is no
    // readable picture or the thumbnail cannot be written. Safe from any thread.
    QString createThumbnail(const QFileInfo& info, Size size);

    // "<home>/.cache/thumbnails/<normal|large>/<lowercase hex MD5 of thumbnailUri(info)>.png"
    static QString thumbnailPath(const QFileInfo& info, Size size);
    // The fully encoded "file://" URL of the absolute path, which names a thumbnail and is kept in its
    // "Thumb::URI" key.
    static QString thumbnailUri(const QFileInfo& info);

private:
    YvThumbnailProvider() = default;
};

} // namespace Gui
} // namespace Zarn
