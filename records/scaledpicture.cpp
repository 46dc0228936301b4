// readScaledPicture: the decode's cost from the picture's headers, the decode with the reader of that format only,
// and scaling in two steps.
#include "scaledpicture.h"

#include "picturecost.h"

#include <QFile>
#include <QImageReader>

namespace {

constexpr qint64 kBytesPerScaledPixel = 8;

// What the two scaling steps take at most: the first step's picture of up to 2 edge on a side and its copy at
// 32 or 64 bits for smoothing, and the result.
qint64 scalingBytes(int edge)
{
    const qint64 firstStep = qint64(2 * edge) * (2 * edge) * kBytesPerScaledPixel;
    return 2 * firstStep + qint64(edge) * edge * kBytesPerScaledPixel;
}

QImage fitted(QImage image, int edge)
{
    // A first step without filtering keeps the picture in its own format: smoothing converts it whole to 32 bits.
    if (image.width() > 2 * edge || image.height() > 2 * edge) {
        image = image.scaled(2 * edge, 2 * edge, Qt::KeepAspectRatio, Qt::FastTransformation);
    }
    if (image.width() > edge || image.height() > edge) {
        image = image.scaled(edge, edge, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

bool pastBound(const PictureCost& cost, int edge, qint64 maxDecodedBytes)
{
    return cost.bytes + scalingBytes(edge) > maxDecodedBytes;
}

} // namespace

ScaledPicture readScaledPicture(QIODevice& device, int edge, qint64 maxDecodedBytes)
{
    ScaledPicture picture;
    const std::optional<PictureCost> cost = pictureCost(device, edge);
    if (!cost || !device.seek(0)) {
        return picture;
    }
    if (pastBound(*cost, edge, maxDecodedBytes)) {
        picture.tooLarge = true;
        return picture;
    }
    // The reader of the format that was counted, and no other that would claim the content.
    QImageReader reader(&device, cost->format);
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(true);
    if (cost->scaledSize.isValid()) {
        reader.setScaledSize(cost->scaledSize);
    }
    const QSize size = reader.size();
    picture.image = fitted(reader.read(), edge);
    if (!picture.image.isNull()) {
        picture.sourceSize =
            reader.transformation() & QImageIOHandler::TransformationRotate90 ? size.transposed() : size;
    }
    return picture;
}

ScaledPicture readScaledPicture(const QString& path, int edge, qint64 maxDecodedBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return ScaledPicture();
    }
    return readScaledPicture(file, edge, maxDecodedBytes);
}

bool exceedsDecodeBound(const QString& path, int edge, qint64 maxDecodedBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const std::optional<PictureCost> cost = pictureCost(file, edge);
    return cost && pastBound(*cost, edge, maxDecodedBytes);
}
