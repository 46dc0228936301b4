// BubblePicture: the geometry rules, the header reader, a reader that clips and scales while decoding on a pool of
// two threads, and a small cache of decoded pictures.
#include "bubblepicture.h"

#include "largethumbnail.h"

#include <QCache>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QPixmapCache>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace BubblePicture {

namespace {

// Shown pictures are at most 132 x 132 x 4 bytes; this keeps a few hundred rows.
constexpr int kCacheBytes = 24 * 1024 * 1024;
// A history of huge pictures does not take every core.
constexpr int kDecodingThreads = 2;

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

void joinDecoders();

// Emptied and joined while Qt is whole: at the application's end, or when the plug-in is unloaded before.
struct Decoders
{
    QThreadPool pool;

    Decoders()
    {
        pool.setMaxThreadCount(kDecodingThreads);
        qAddPostRoutine(joinDecoders);
    }
    ~Decoders()
    {
        qRemovePostRoutine(joinDecoders);
        pool.clear();
        pool.waitForDone();
    }
};

Decoders& decoders()
{
    static Decoders pool;
    return pool;
}

void joinDecoders()
{
    decoders().pool.clear();
    decoders().pool.waitForDone();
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

bool swapsAxes(const QImageReader& reader)
{
    return reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
}

QImage decodeShown(const QString& path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty()) {
        return QImage();
    }
    const bool transposed = swapsAxes(reader);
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

QImage fitImage(const QImage& picture)
{
    const Geometry shown = geometry(picture.size());
    return picture.copy(shown.crop).scaled(shown.shown, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

QImage decodeOrThumbnail(const QString& path)
{
    const QImage picture = decodeShown(path);
    if (!picture.isNull()) {
        return picture;
    }
    const QString thumbnail = LargeThumbnail::pictureThumbnail(path);
    const QImage small = thumbnail.isEmpty() ? QImage() : QImage(thumbnail);
    return small.isNull() ? small : fitImage(small);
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

std::optional<Geometry> headerGeometry(const QString& path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty()) {
        return std::nullopt;
    }
    return geometry(storedSize(stored, swapsAxes(reader)));
}

QPixmap cached(const QString& path)
{
    const QPixmap* picture = cache().object(cacheKey(QFileInfo(path)));
    return picture ? *picture : QPixmap();
}

QPixmap keep(const QString& path, const QImage& picture)
{
    auto* pixmap = new QPixmap(QPixmap::fromImage(picture));
    const QPixmap result = *pixmap;
    cache().insert(cacheKey(QFileInfo(path)), pixmap, int(picture.sizeInBytes()));
    return result;
}

QFuture<QImage> decodeLater(const QString& path, std::shared_ptr<std::atomic<bool>> cancelled)
{
    return QtConcurrent::run(&decoders().pool,
                             [path, cancelled] { return *cancelled ? QImage() : decodeOrThumbnail(path); });
}

QPixmap fit(const QPixmap& picture)
{
    if (picture.isNull()) {
        return picture;
    }
    const Geometry shown = geometry(picture.size());
    return picture.copy(shown.crop).scaled(shown.shown, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

QPixmap standIn(const QSize& shown)
{
    const QString key = QStringLiteral("history-picture-stand-in-%1x%2").arg(shown.width()).arg(shown.height());
    QPixmap picture;
    if (!QPixmapCache::find(key, &picture)) {
        picture = QPixmap(shown);
        picture.fill(QColor(128, 128, 128, 40));
        QPixmapCache::insert(key, picture);
    }
    return picture;
}

} // namespace BubblePicture
