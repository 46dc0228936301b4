// Utils: QR pictures of the pairing text and of the app-download link, drawn from libqrencode's modules.
#include "utils.h"

#include <QImage>
#include <QPainter>
#include <QtMath>

#include <limits>
#include <memory>
#include <qrencode.h>

namespace {

constexpr int kMinimumVersion = 2;
constexpr int kDefaultScale = 2;

using QrCodePointer = std::unique_ptr<QRcode, decltype(&QRcode_free)>;

} // namespace

void Utils::getGernerateQRCode(const QString& text, QPixmap& pixmap, int scale)
{
    if (text.isEmpty() || scale < 1) {
        return;
    }
    const QrCodePointer code(
        QRcode_encodeString(text.toUtf8().constData(), kMinimumVersion, QR_ECLEVEL_Q, QR_MODE_8, 1), QRcode_free);
    if (!code) {
        return;
    }
    const int side = code->width > 0 ? code->width : 1;
    if (scale > std::numeric_limits<int>::max() / side) {
        return;
    }
    QImage image(side * scale, side * scale, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        return;
    }
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int row = 0; row < code->width; ++row) {
        for (int column = 0; column < code->width; ++column) {
            if (code->data[row * code->width + column] & 1) {
                painter.fillRect(column * scale, row * scale, scale, scale, Qt::black);
            }
        }
    }
    painter.end();
    pixmap = QPixmap::fromImage(image);
}

QPixmap Utils::getQRcode(const QString& text)
{
    QPixmap pixmap;
    getGernerateQRCode(text, pixmap, kDefaultScale);
    return pixmap;
}

// Scaled by a whole factor, as a picture stretched by a fraction of a pixel per module blurs on screen, or gives
// modules of uneven widths that a phone's camera reads badly.
QPixmap Utils::qrCodeFitting(const QString& text, int side, qreal ratio)
{
    QPixmap modules;
    getGernerateQRCode(text, modules, 1);
    if (modules.isNull()) {
        return modules;
    }
    const int deviceSide = qCeil(side * ratio);
    const int scale = qMax(1, deviceSide / modules.width());
    const int codeSide = modules.width() * scale;
    QImage image(qMax(deviceSide, codeSide), qMax(deviceSide, codeSide), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    const int offset = (image.width() - codeSide) / 2;
    painter.drawPixmap(QRect(offset, offset, codeSide, codeSide), modules);
    painter.end();
    QPixmap fitting = QPixmap::fromImage(image);
    fitting.setDevicePixelRatio(ratio);
    return fitting;
}
