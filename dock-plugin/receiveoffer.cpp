// ReceiveOffer: bounded decoding of the offer's thumbnails and the texts of its summary.
#include "receiveoffer.h"

#include "clientlog.h"
#include "customiconlabel.h"
#include "mimeicon.h"
#include "textfit.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDebug>
#include <QIcon>
#include <QImageReader>
#include <QLabel>

namespace ReceiveOffer {

QPixmap thumbnail(const QString& base64)
{
    if (base64.isEmpty()) {
        return {};
    }
    if (base64.size() > kMaxThumbnailText) {
        qCWarning(clientLog) << "ReceiveOffer: thumbnail text of" << base64.size() << "characters refused";
        return {};
    }
    QByteArray data = QByteArray::fromBase64(base64.toLocal8Bit());
    QBuffer buffer(&data);
    QImageReader reader(&buffer, "png");
    const QSize declared = reader.size();
    if (!declared.isValid() || declared.width() > kMaxThumbnailSide || declared.height() > kMaxThumbnailSide) {
        qCWarning(clientLog) << "ReceiveOffer: thumbnail of size" << declared << "refused";
        return {};
    }
    reader.setScaledSize(declared.scaled(kThumbnailSide, kThumbnailSide, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    if (image.isNull()) {
        qCWarning(clientLog) << "ReceiveOffer: thumbnail does not decode:" << reader.errorString();
        return {};
    }
    return QPixmap::fromImage(image);
}

void showThumbnails(CustomIconLabel* label, const QString& base64Top, const QString& base64Bottom, int fileType,
                    const char* frontFailure, const char* rearFailure)
{
    constexpr int kFolders = 2;
    QPixmap front = thumbnail(base64Top);
    if (front.isNull()) {
        qCWarning(clientLog) << frontFailure;
        if (fileType == kFolders) {
            front = folderIcon().pixmap(kThumbnailSide, kThumbnailSide);
        }
    }
    const QPixmap rear = thumbnail(base64Bottom);
    if (rear.isNull()) {
        qCWarning(clientLog) << rearFailure;
    }
    if (!base64Bottom.isEmpty()) {
        label->setIcons(QIcon(front), QIcon(rear), 64, 54, 44, 4);
    } else {
        label->setIcons(QIcon(front), QIcon(), 64, 84, 72, 7);
    }
}

QString summary(int fileType, int count, const QString& devName)
{
    static const char* const kSingular[] = {
        QT_TRANSLATE_NOOP("FTRecvTip", "A photo from %1"), QT_TRANSLATE_NOOP("FTRecvTip", "A video from %1"),
        QT_TRANSLATE_NOOP("FTRecvTip", "A folder from %1"), QT_TRANSLATE_NOOP("FTRecvTip", "A file from %1")};
    static const char* const kPlural[] = {
        QT_TRANSLATE_NOOP("FTRecvTip", "%1 photos from %2"), QT_TRANSLATE_NOOP("FTRecvTip", "%1 videos from %2"),
        QT_TRANSLATE_NOOP("FTRecvTip", "%1 folders from %2"), QT_TRANSLATE_NOOP("FTRecvTip", "%1 files from %2")};
    if (fileType < 0 || fileType > 3) {
        return {};
    }
    if (count < 2) {
        return QCoreApplication::translate("FTRecvTip", kSingular[fileType]).arg(devName);
    }
    return QCoreApplication::translate("FTRecvTip", kPlural[fileType]).arg(QString::number(count), devName);
}

void showWithSender(QLabel* label, const std::function<QString(const QString&)>& text, const QString& devName,
                    int lines)
{
    const QString shown = TextFit::fittedInLabel(text, devName, Qt::ElideRight, label->font(), label->width(), lines);
    label->setText(shown);
    label->setToolTip(TextFit::toolTip(shown, text(devName)));
}

void showSummary(QLabel* label, int fileType, int count, const QString& devName, int lines)
{
    showWithSender(
        label, [&](const QString& name) { return summary(fileType, count, name); }, devName, lines);
}

} // namespace ReceiveOffer
