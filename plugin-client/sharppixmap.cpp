// SharpPixmap: reads pictures and draws icons at as many device pixels as a screen's ratio asks.
#include "sharppixmap.h"

#include <QFileInfo>
#include <QImageReader>

namespace SharpPixmap {

QString sourceFor(const QString& file, qreal ratio)
{
    if (ratio <= 1) {
        return file;
    }
    const QFileInfo info(file);
    const QString twin =
        info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral("@2x.") + info.suffix();
    return QFileInfo::exists(twin) ? twin : file;
}

QPixmap fromFile(const QString& file, const QSize& size, qreal ratio)
{
    QImageReader reader(sourceFor(file, ratio));
    const QSize shown = size.isEmpty() ? QImageReader(file).size() : size;
    const QSize device = (QSizeF(shown) * ratio).toSize();
    // An SVG draws at any size; a bitmap gives what it has, fitted down when it has more.
    if (reader.supportsOption(QImageIOHandler::ScaledSize) || reader.size().width() > device.width() ||
        reader.size().height() > device.height()) {
        reader.setScaledSize(device);
    }
    QPixmap pixmap = QPixmap::fromImage(reader.read());
    if (!pixmap.isNull()) {
        pixmap.setDevicePixelRatio(qreal(pixmap.width()) / shown.width());
    }
    return pixmap;
}

QPixmap fromIcon(const QIcon& icon, const QSize& size, qreal ratio, QIcon::Mode mode, QIcon::State state)
{
    QPixmap pixmap = icon.pixmap((QSizeF(size) * ratio).toSize(), mode, state);
    if (!pixmap.isNull()) {
        pixmap.setDevicePixelRatio(
            qMax<qreal>(1, qMax(qreal(pixmap.width()) / size.width(), qreal(pixmap.height()) / size.height())));
    }
    return pixmap;
}

} // namespace SharpPixmap
