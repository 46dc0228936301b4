// readScaledPicture: the cost of a decode from the picture's header, the decode, and scaling in two steps.
#include "scaledpicture.h"

#include <QIODevice>
#include <QImageReader>

#include <algorithm>

namespace {

// The most the JPEG decoder reduces each side by.
constexpr int kMaxDecoderReduction = 8;

// How much the JPEG decoder reduces each side of size to reach target: 1, 2, 4 or 8.
int decoderReduction(const QSize& size, const QSize& target)
{
    const int factor = std::min(size.width() / std::max(1, target.width()), size.height() / std::max(1, target.height()));
    int reduction = 1;
    while (reduction * 2 <= std::min(factor, kMaxDecoderReduction)) {
        reduction *= 2;
    }
    return reduction;
}

} // namespace

ScaledPicture readScaledPicture(QIODevice& device, int edge, qint64 maxDecodedBytes)
{
    ScaledPicture picture;
    if (!device.seek(0)) {
        return picture;
    }
    QImageReader reader(&device);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid()) {
        return picture;
    }
    const QSize target = size.width() > edge || size.height() > edge ? size.scaled(edge, edge, Qt::KeepAspectRatio)
                                                                       : size;
    // Only JPEG decodes fewer pixels when asked for a smaller picture; other readers that take a size decode the
    // whole picture and scale it after.
    const bool scaledDecoding = target != size && reader.format() == "jpeg";
    const int reduction = scaledDecoding ? decoderReduction(size, target) : 1;
    const qint64 pixels =
        ((qint64(size.width()) + reduction - 1) / reduction) * ((qint64(size.height()) + reduction - 1) / reduction);
    const int bitsPerPixel = std::max(1, int(QImage::toPixelFormat(reader.imageFormat()).bitsPerPixel()));
    if (pixels * bitsPerPixel / 8 > maxDecodedBytes) {
        picture.tooLarge = true;
        return picture;
    }
    if (scaledDecoding) {
        reader.setScaledSize(target);
    }
    QImage image = reader.read();
    // A first step without filtering keeps the picture in its own format: smoothing converts it whole to 32 bits.
    if (image.width() > 2 * edge || image.height() > 2 * edge) {
        image = image.scaled(2 * edge, 2 * edge, Qt::KeepAspectRatio, Qt::FastTransformation);
    }
    if (image.width() > edge || image.height() > edge) {
        image = image.scaled(edge, edge, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    picture.image = image;
    return picture;
}
