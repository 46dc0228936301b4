// YvThumbnailProvider: scales a picture with QImageReader and saves it as PNG with the URI and mtime keys.
#include "zarn/gui/yvthumbnailprovider.h"

#include "zarn/testhooks_p.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QSaveFile>
#include <QUrl>

namespace Zarn {
namespace Gui {

namespace {

// Makes PNG thumbnails and reuses them while they still match their picture. createThumbnail
// derives the cache path from the picture's URI, then compares the URI and modification time
// stored inside an existing thumbnail with the current ones. Only on a mismatch is the picture
// decoded, scaled, tagged with both keys and written.
const char kUriKey[] = "Thumb::URI";
const char kMTimeKey[] = "Thumb::MTime";

QString mtimeText(const QFileInfo& info)
{
    return QString::number(info.lastModified().toSecsSinceEpoch());
}

// Read whole: QImageReader::text cuts keys at their first ':'.
bool isCurrent(const QString& thumbnail, const QString& uri, const QString& mtime)
{
    // A missing or damaged thumbnail loads as a null image and so counts as not current.
    const QImage image(thumbnail, "png");
    return !image.isNull() && image.text(QLatin1String(kUriKey)) == uri &&
           image.text(QLatin1String(kMTimeKey)) == mtime;
}

QImage readScaled(const QString& path, int edge)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // The size can be invalid when the format does not tell it before decoding; both edges are
    // then negative and no scaled decoding is requested.
    const QSize original = reader.size();
    if (original.width() > edge || original.height() > edge) {
        // Scaling while decoding can save memory. A 4000 x 3000 picture with edge 256 is read as
        // 256 x 192.
        reader.setScaledSize(original.scaled(edge, edge, Qt::KeepAspectRatio));
    }
    const QImage image = reader.read();
    // Catches pictures whose size was unknown up front.
    if (image.width() > edge || image.height() > edge) {
        return image.scaled(edge, edge, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

// Written under a temporary name and renamed, so that a reader never sees half a picture.
bool writePng(const QImage& image, const QString& path)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return false;
    }
    QSaveFile file(path);
    // Without a successful commit, QSaveFile discards the temporary file and leaves an existing
    // thumbnail as it was.
    return file.open(QIODevice::WriteOnly) && image.save(&file, "png") && file.commit();
}

} // namespace

YvThumbnailProvider* YvThumbnailProvider::instance()
{
    static YvThumbnailProvider provider;
    return &provider;
}

QString YvThumbnailProvider::thumbnailUri(const QFileInfo& info)
{
    return QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded);
}

QString YvThumbnailProvider::thumbnailPath(const QFileInfo& info, Size size)
{
    const QByteArray digest = QCryptographicHash::hash(thumbnailUri(info).toLocal8Bit(), QCryptographicHash::Md5);
    return QDir::homePath() + QStringLiteral("/.cache/thumbnails/") +
           (size == Large ? QStringLiteral("large/") : QStringLiteral("normal/")) +
           QString::fromLatin1(digest.toHex()) + QStringLiteral(".png");
}

QString YvThumbnailProvider::createThumbnail(const QFileInfo& info, Size size)
{
    // Folders and missing paths end here too, before the cache is looked at.
    if (TestHooks::Internal::thumbnailsFail() || !info.isFile()) {
        return QString();
    }
    const QString path = thumbnailPath(info, size);
    const QString uri = thumbnailUri(info);
    const QString mtime = mtimeText(info);
    if (isCurrent(path, uri, mtime)) {
        return path;
    }
    // The value of size is itself the edge length in pixels.
    QImage image = readScaled(info.absoluteFilePath(), size);
    if (image.isNull()) {
        return QString();
    }
    // The keys must be set before saving, as isCurrent finds them in the PNG's text on the next
    // call.
    image.setText(QLatin1String(kUriKey), uri);
    image.setText(QLatin1String(kMTimeKey), mtime);
    return writePng(image, path) ? path : QString();
}

} // namespace Gui
} // namespace Zarn
