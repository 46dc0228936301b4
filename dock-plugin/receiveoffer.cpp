// ReceiveOffer: the offer's thumbnails decoded on a worker by the bounded decoder, and the texts of its summary.
#include "receiveoffer.h"

#include "backgroundqueue.h"
#include "boundedpicture.h"
#include "clientlog.h"
#include "customiconlabel.h"
#include "mimeicon.h"
#include "sharppixmap.h"
#include "textfit.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDebug>
#include <QIcon>
#include <QLabel>

#include <utility>

namespace ReceiveOffer {

namespace {

using Thumbnails = std::pair<QImage, QImage>;
// The file type that gets the folder icon when its front thumbnail is missing; the folder wordings
// in summary() stand at the same index.
constexpr int kFolders = 2;
constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";

// On a worker: a PNG that declares no larger side than kMaxThumbnailSide, fitted to 64 x 64 device-independent
// pixels at ratio.
QImage thumbnail(const QString& base64, qreal ratio)
{
    // A thumbnail that was not sent is an ordinary case: the null image goes back without a reason
    // in the log.
    if (base64.isEmpty()) {
        return {};
    }
    // Checked before decoding, so an overlong text never costs a decoded copy; a text at the bound
    // decodes to about 1.5 MiB.
    if (base64.size() > kMaxThumbnailText) {
        qCWarning(clientLog) << "ReceiveOffer: thumbnail text of" << base64.size() << "characters refused";
        return {};
    }
    QByteArray data = QByteArray::fromBase64(base64.toLocal8Bit());
    // fromBase64() skips characters outside the alphabet instead of failing, so malformed text
    // still yields bytes; the signature check turns them away before a decoder sees them.
    if (!data.startsWith(kPngSignature)) {
        qCWarning(clientLog) << "ReceiveOffer: thumbnail that is no PNG refused";
        return {};
    }
    // The buffer reads data in place, so data has to outlive it.
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    // The size comes from the bounded decoder: the toolkit's reader inflates text chunks already to tell it.
    const int side = qRound(kThumbnailSide * ratio);
    // side is in device pixels: at a ratio of 1.5 it is 96.
    const ScaledPicture picture = BoundedPicture::read(buffer, side);
    if (picture.image.isNull()) {
        qCWarning(clientLog) << (picture.tooLarge ? "ReceiveOffer: thumbnail refused past the decoding bound"
                                                  : "ReceiveOffer: thumbnail does not decode");
        return {};
    }
    const QSize declared = picture.sourceSize;
    // The bound applies to the size the PNG declares, not to that of picture.image; a side of
    // exactly 1024 passes.
    if (declared.width() > kMaxThumbnailSide || declared.height() > kMaxThumbnailSide) {
        qCWarning(clientLog) << "ReceiveOffer: thumbnail of size" << declared << "refused";
        return {};
    }
    // Smaller thumbnails are shown at the full size too.
    const QSize shown = declared.scaled(side, side, Qt::KeepAspectRatio);
    // At ratio 1, a declared 1024 x 512 gives 64 x 32, and so does 32 x 16, which is enlarged. The
    // aspect ratio is already in shown, so it can be ignored here.
    return picture.image.size() == shown ? picture.image
                                         : picture.image.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Turns the images into pixmaps here and not on the worker, because QPixmap belongs to the GUI
// thread.
void showDecoded(CustomIconLabel* label, const Thumbnails& thumbnails, bool withRear, int fileType,
                 const char* frontFailure, const char* rearFailure)
{
    QPixmap front = QPixmap::fromImage(thumbnails.first);
    if (front.isNull()) {
        qCWarning(clientLog) << frontFailure;
        if (fileType == kFolders) {
            front =
                SharpPixmap::fromIcon(folderIcon(), QSize(kThumbnailSide, kThumbnailSide), label->devicePixelRatioF());
        }
    }
    const QPixmap rear = QPixmap::fromImage(thumbnails.second);
    if (rear.isNull()) {
        qCWarning(clientLog) << rearFailure;
    }
    // withRear says that a rear thumbnail was sent, not that it decoded: one that was refused
    // keeps the pile's layout with an empty rear icon.
    if (withRear) {
        label->setIcons(QIcon(front), QIcon(rear), 64, 54, 44, 4);
    } else {
        label->setIcons(QIcon(front), QIcon(), 64, 84, 72, 7);
    }
}

} // namespace

// Looks only at whether the texts are empty, so a thumbnail that is refused later still counts.
bool hasThumbnails(const QString& base64Top, const QString& base64Bottom, int fileType)
{
    return !base64Top.isEmpty() || !base64Bottom.isEmpty() || fileType == kFolders;
}

void showThumbnails(CustomIconLabel* label, const QString& base64Top, const QString& base64Bottom, int fileType,
                    const char* frontFailure, const char* rearFailure)
{
    // A label has at most one queue, its direct child. Deleting it before the new one is made
    // keeps an older offer's result from replacing a newer one; without an earlier call the
    // pointer is null and nothing happens.
    delete label->findChild<BackgroundQueue*>(QString(), Qt::FindDirectChildrenOnly);
    auto* decoding = new BackgroundQueue(label);
    const bool withRear = !base64Bottom.isEmpty();
    // Read before the work is queued, since a widget may not be used on the worker; the worker's
    // lambda captures copies of the texts and the ratio only.
    const qreal ratio = label->devicePixelRatioF();
    decoding->run(
        [base64Top, base64Bottom, ratio](const std::atomic<bool>&) {
            return Thumbnails(thumbnail(base64Top, ratio), thumbnail(base64Bottom, ratio));
        },
        [=](const Thumbnails& thumbnails) {
            showDecoded(label, thumbnails, withRear, fileType, frontFailure, rearFailure);
            // The queue is the one delivering this result, so it is deleted from the event loop
            // and not inside its own call.
            decoding->deleteLater();
        });
}

// With type 0 and the sender "Studio", a count of 3 gives "3 photos from Studio" and a count of 1
// gives "A photo from Studio".
QString summary(int fileType, int count, const QString& devName)
{
    // Indexed by file type, in the same order as kPlural. The context "FTRecvTip" has to match the
    // one given to translate() below, or the translations are not found.
    static const char* const kSingular[] = {
        QT_TRANSLATE_NOOP("FTRecvTip", "A photo from %1"), QT_TRANSLATE_NOOP("FTRecvTip", "A video from %1"),
        QT_TRANSLATE_NOOP("FTRecvTip", "A folder from %1"), QT_TRANSLATE_NOOP("FTRecvTip", "A file from %1")};
    static const char* const kPlural[] = {
        QT_TRANSLATE_NOOP("FTRecvTip", "%1 photos from %2"), QT_TRANSLATE_NOOP("FTRecvTip", "%1 videos from %2"),
        QT_TRANSLATE_NOOP("FTRecvTip", "%1 folders from %2"), QT_TRANSLATE_NOOP("FTRecvTip", "%1 files from %2")};
    // Keeps the index inside both tables.
    if (fileType < 0 || fileType > 3) {
        return {};
    }
    if (count < 2) {
        return QCoreApplication::translate("FTRecvTip", kSingular[fileType]).arg(devName);
    }
    return QCoreApplication::translate("FTRecvTip", kPlural[fileType]).arg(QString::number(count), devName);
}

// The label's font and width must be set before this call, because the text is fitted to them; a
// later change of either does not fit it again.
void showWithSender(QLabel* label, const std::function<QString(const QString&)>& text, const QString& devName,
                    int lines)
{
    const QString shown = TextFit::fittedInLabel(text, devName, Qt::ElideRight, label->font(), label->width(), lines);
    label->setText(shown);
    label->setToolTip(TextFit::toolTip(shown, text(devName)));
}

void showSummary(QLabel* label, int fileType, int count, const QString& devName, int lines)
{
    // The lambda holds references to this call's parameters, so it must not be kept beyond the
    // call.
    showWithSender(
        label, [&](const QString& name) { return summary(fileType, count, name); }, devName, lines);
}

} // namespace ReceiveOffer
