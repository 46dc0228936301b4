// BubblePicture: the geometry rules, a reader that clips and scales while decoding, and a small cache.
#include "bubblepicture.h"

#include <QCache>
#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>

namespace BubblePicture {

namespace {

// Shown pictures are at most 132 x 132 x 4 bytes; this keeps a few hundred rows.
constexpr int kCacheBytes = 24 * 1024 * 1024;

QCache<QString, QPixmap>& cache()
{
    static QCache<QString, QPixmap> pictures(kCacheBytes);
    return pictures;
}

QString cacheKey(const QFileInfo& info)
{
    return info.absoluteFilePath() + QLatin1Char('\n') + QString::number(info.lastModified().toMSecsSinceEpoch()) +
           QLatin1Char('\n') + QString::number(info.size());
}

// rect and size in the file's stored orientation, for a transformation that swaps the axes.
QRect storedRect(const QRect& rect, bool transposed)
{
    return transposed ? QRect(rect.y(), rect.x(), rect.height(), rect.width()) : rect;
}

QSize storedSize(const QSize& size, bool transposed)
{
    return transposed ? size.transposed() : size;
}

QImage decodeShown(const QString& path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty()) {
        return QImage();
    }
    const bool transposed = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    const Geometry shown = geometry(storedSize(stored, transposed));
    if (shown.crop.size() != storedSize(stored, transposed)) {
        reader.setClipRect(storedRect(shown.crop, transposed));
    }
    reader.setScaledSize(storedSize(shown.shown, transposed));
    const QImage image = reader.read();
    if (image.isNull() || image.size() == shown.shown) {
        return image;
    }
    // A handler that ignores the clip or the scaled size.
    return image.scaled(shown.shown, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

} // namespace

Geometry geometry(const QSize& source)
{
    const double w = source.width();
    const double h = source.height();
    Geometry result;
    result.crop = QRect(QPoint(0, 0), source);
    if (w / h > 3.0) {
        result.crop = QRect(int(0.5 * w - 0.5 * 3 * h), 0, int(3 * h), source.height());
        result.shown = QSize(kEdge, int(kEdge / (3 * h) * h));
    } else if (h / w > 3.0) {
        result.crop = QRect(0, int(0.5 * h - 0.5 * 3 * w), source.width(), int(3 * w));
        result.shown = QSize(int(kEdge / (3 * w) * w), kEdge);
    } else if (w > h) {
        result.shown = QSize(kEdge, int(kEdge / w * h));
    } else {
        result.shown = QSize(int(kEdge / h * w), kEdge);
    }
    return result;
}

QPixmap load(const QString& path)
{
    const QFileInfo info(path);
    const QString key = cacheKey(info);
    if (const QPixmap* cached = cache().object(key)) {
        return *cached;
    }
    const QImage image = decodeShown(path);
    if (image.isNull()) {
        return QPixmap();
    }
    auto* pixmap = new QPixmap(QPixmap::fromImage(image));
    const QPixmap result = *pixmap;
    cache().insert(key, pixmap, image.sizeInBytes());
    return result;
}

QPixmap fit(const QPixmap& picture)
{
    if (picture.isNull()) {
        return picture;
    }
    const Geometry shown = geometry(picture.size());
    return picture.copy(shown.crop).scaled(shown.shown, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

} // namespace BubblePicture
