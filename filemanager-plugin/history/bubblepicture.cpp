// BubblePicture: the geometry rules, the bounded decoder on a pool of two threads, and a small cache of decoded
// pictures.
#include "bubblepicture.h"

#include "boundedpicture.h"
#include "largethumbnail.h"

#include <QCache>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QPixmapCache>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace BubblePicture {

namespace {

// Shown pictures are at most 132 x 132 x 4 bytes; this keeps a few hundred rows.
constexpr int kCacheBytes = 24 * 1024 * 1024;
// A history of huge pictures does not take every core.
constexpr int kDecodingThreads = 2;
// Pictures are decoded to fit this: a 3:1 strip cut from one of up to 9:1 still has kEdge pixels along it.
constexpr int kDecodedEdge = 3 * kEdge;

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

// The picture's part that a row shows, cut by the geometry of the source's own size: the decoded picture is scaled
// down, and a strip cut from its rounded size would lose the shape of a very long picture.
QImage fitImage(const QImage& picture, const QSize& source)
{
    const QSize whole = source.isValid() ? source : picture.size();
    const Geometry shown = geometry(whole);
    const double scale = double(picture.width()) / whole.width();
    const QRect crop(int(shown.crop.x() * scale), int(shown.crop.y() * scale), qMax(1, int(shown.crop.width() * scale)),
                     qMax(1, int(shown.crop.height() * scale)));
    return picture.copy(crop).scaled(shown.shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// A picture that the bounded decoder refuses is not tried as a thumbnail, which would be refused alike.
QImage decodeOrThumbnail(const QString& path)
{
    const ScaledPicture picture = BoundedPicture::read(path, kDecodedEdge);
    if (!picture.image.isNull()) {
        return fitImage(picture.image, picture.sourceSize);
    }
    if (picture.tooLarge) {
        return QImage();
    }
    const QString thumbnail = LargeThumbnail::pictureThumbnail(path);
    const QImage small = thumbnail.isEmpty() ? QImage() : BoundedPicture::read(thumbnail, LargeThumbnail::kEdge).image;
    return small.isNull() ? small : fitImage(small, small.size());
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
