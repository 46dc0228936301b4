// QNChatMessage: natural sizes by kind, the layout rectangles and the picture of a picture row.
#include "qnchatmessage.h"

#include "bubblepicture.h"
#include "pictureprogressbarwidget.h"
#include "textfit.h"
#include "utils.h"

#include <QDebug>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QFutureWatcher>
#include <QIcon>

namespace {

constexpr int kTimeRowHeight = 40;
// Text bubbles: the widest text line, the padding around the text and the bubble's smallest size. Beside the body
// lie the phone's picture and tail (66 px) and the computer's (67 px); the body pads its text by 16.
constexpr int kTextLineWidth = 240;
constexpr int kTextPadding = 82;
constexpr int kTextHeightPadding = 38;
constexpr int kTextSideRoom = 66 + 67 + 16;
// Cards of videos, files and batches: at most 322 px and 67 px from the bubble's right edge; the caption takes the
// card's width less 136 px (186 px of a whole card).
constexpr int kCardWidth = 322;
constexpr int kCardRightMargin = 67;
constexpr int kCaptionInset = 136;
constexpr int kCaptionLines = 2;
constexpr int kCardOneLineHeight = 118;
constexpr int kCardTwoLineHeight = 138;
// A picture row's size around its picture.
constexpr int kPictureWidthPadding = 102;
constexpr int kPictureHeightPadding = 20;
constexpr int kFallbackPictureEdge = 134;

QFont measuringFont()
{
    return Utils::getFont(14, QFont::Normal);
}

// A rectangle by its inclusive corners.
QRect corners(int left, int top, int right, int bottom)
{
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

QSize QNChatMessage::fontRect(const QString& str)
{
    m_msg = str;
    const QSize natural = getRealString(m_msg);
    layOut(natural);
    return natural;
}

QSize QNChatMessage::getRealString(const QString& src)
{
    switch (m_msgType) {
    case Msg_Time:
        return QSize(width(), kTimeRowHeight);
    case Msg_Text:
        return textSize(src);
    case Msg_Picture:
        return handlePicture(src);
    case Msg_Video:
    case Msg_File:
    case Msg_Batch:
        return fileCardSize(src);
    }
    return QSize(0, 0);
}

// Lines of 240 px at most, fewer in a narrow panel, broken at word boundaries and inside a word only where the word
// is longer than the line, as the text is painted; each "\n" starts a line. The bubble is as wide as the widest part
// between "\n", up to a whole line.
QSize QNChatMessage::textSize(const QString& text) const
{
    if (text.isEmpty()) {
        return QSize(kTextPadding, kTextHeightPadding);
    }
    const QFont font = measuringFont();
    const QFontMetricsF metrics(font);
    const int lineWidth = qMin(kTextLineWidth, width() - kTextSideRoom);
    // Widths count in whole pixels: a text 240.5 px wide still fits a line of 240.
    const TextFit::Lines lines = TextFit::wrapped(text, font, lineWidth + 0.99);
    int widest = 0;
    for (const QString& part : text.split(QLatin1Char('\n'))) {
        widest = qMax(widest, qMin(lineWidth, int(metrics.horizontalAdvance(part))));
    }
    return QSize(widest + kTextPadding, lines.count * int(metrics.height()) + kTextHeightPadding);
}

int QNChatMessage::cardWidth() const
{
    return qMin(kCardWidth, width() - kCardRightMargin);
}

int QNChatMessage::captionWidth() const
{
    return cardWidth() - kCaptionInset;
}

QString QNChatMessage::caption()
{
    const bool batch = m_msgType == Msg_Batch;
    QString prefix;
    if (batch) {
        prefix = m_filesType == Files_Failed ? tr("Transfer failed") : tr("Transferring");
    }
    const QString name = batch ? m_batchFileName : QFileInfo(m_msg).fileName();
    const int width = captionWidth();
    if (prefix + name != m_captionSource || width != m_captionWidth) {
        m_captionSource = prefix + name;
        m_captionWidth = width;
        const QFont font = measuringFont();
        m_caption = TextFit::withNameFitted(
            [&prefix](const QString& shown) { return prefix + shown; }, name, Qt::ElideMiddle, font,
            [&](const QString& text) { return TextFit::wrapped(text, font, width).count <= kCaptionLines; });
    }
    return m_caption;
}

QSize QNChatMessage::fileCardSize(const QString& src)
{
    // A batch's caption takes two lines: "Transferring" and the current file's name.
    const bool oneLine = m_msgType != Msg_Batch &&
                         QFontMetricsF(measuringFont()).horizontalAdvance(QFileInfo(src).fileName()) <= captionWidth();
    const int textBottom = oneLine ? 29 : 49;
    const int w = width();
    const int card = cardWidth();
    m_textLeftRect = corners(76, 10, card - 61, textBottom);
    m_textRightRect = corners(w - card + 10, 10, w - 127, textBottom);
    return QSize(card, oneLine ? kCardOneLineHeight : kCardTwoLineHeight);
}

void QNChatMessage::layOut(const QSize& natural)
{
    const int w = width();
    const int sw = natural.width();
    const int sh = natural.height();
    m_iconLeftRect = corners(20, 0, 55, 35);
    m_iconRightRect = corners(w - 56, 0, w - 21, 35);
    m_tailLeftRect = corners(61, 18, 65, 29);
    m_tailRightRect = corners(w - 66, 18, w - 62, 29);
    switch (m_msgType) {
    case Msg_Text:
        m_frameLeftRect = corners(66, 0, sw - 1, sh - 21);
        m_frameRightRect = corners(w - sw, 0, w - 67, sh - 21);
        m_textLeftRect = corners(74, 9, sw - 1, sh - 30);
        m_textRightRect = corners(w - sw + 8, 9, w - 67, sh - 30);
        break;
    case Msg_Picture:
        m_frameLeftRect = corners(74, 0, sw - 29, sh - 21);
        m_frameRightRect = corners(w - sw + 28, 0, w - 75, sh - 21);
        break;
    case Msg_Video:
    case Msg_File:
    case Msg_Batch:
        m_frameLeftRect = corners(66, 0, sw - 1, sh - 19);
        m_frameRightRect = corners(w - sw, 0, w - 67, sh - 19);
        break;
    case Msg_Time:
        break;
    }
}

// The picture and its size come from the bounded decoder off the GUI thread, once for the row's file: a resize only
// lays the row out again. A file from a peer is never read on the GUI thread, not even its header.
QSize QNChatMessage::handlePicture(const QString& path)
{
    if (path != m_picturePath) {
        showPictureOf(path);
    }
    m_pictureProgress->setProgressBarWidgetSize(m_thumbPixmap.width(), m_thumbPixmap.height());
    return pictureRowSize();
}

QSize QNChatMessage::pictureRowSize() const
{
    return QSize(m_thumbPixmap.width() + kPictureWidthPadding, m_thumbPixmap.height() + kPictureHeightPadding);
}

void QNChatMessage::showPictureOf(const QString& path)
{
    stopPictureWait();
    m_picturePath = path;
    if (!QFileInfo::exists(path)) {
        qInfo() << "本地不存在该图片";
        m_thumbPixmap = BubblePicture::fit(
            QIcon(QStringLiteral(":/images/placeholder.svg")).pixmap(kFallbackPictureEdge, kFallbackPictureEdge));
        return;
    }
    m_thumbPixmap = BubblePicture::cached(path);
    if (!m_thumbPixmap.isNull()) {
        return;
    }
    m_thumbPixmap = BubblePicture::standIn(BubblePicture::kStandInSize);
    m_pictureCancelled = std::make_shared<std::atomic<bool>>(false);
    m_pictureWatcher = new QFutureWatcher<QImage>(this);
    connect(m_pictureWatcher, &QFutureWatcherBase::finished, this,
            [this] { pictureDecoded(m_pictureWatcher->result()); });
    m_pictureWatcher->setFuture(BubblePicture::decodeLater(path, m_pictureCancelled));
}

QPixmap QNChatMessage::typeIconOf(const QString& path)
{
    const QIcon icon = fileTypeIcon(QFileInfo(path).fileName());
    return BubblePicture::fit(icon.pixmap(kFallbackPictureEdge, kFallbackPictureEdge));
}

// Neither the picture nor its thumbnail: the icon of its type stays.
void QNChatMessage::pictureDecoded(const QImage& picture)
{
    m_pictureWatcher->deleteLater();
    m_pictureWatcher = nullptr;
    m_pictureCancelled.reset();
    const QSize before = m_thumbPixmap.size();
    m_thumbPixmap = picture.isNull() ? typeIconOf(m_picturePath) : BubblePicture::keep(m_picturePath, picture);
    if (m_thumbPixmap.size() != before) {
        m_pictureProgress->setProgressBarWidgetSize(m_thumbPixmap.width(), m_thumbPixmap.height());
        layOut(pictureRowSize());
        emit sig_pictureResized();
    }
    update();
}

void QNChatMessage::stopPictureWait()
{
    if (!m_pictureWatcher) {
        return;
    }
    *m_pictureCancelled = true;
    m_pictureCancelled.reset();
    disconnect(m_pictureWatcher, nullptr, this, nullptr);
    m_pictureWatcher->deleteLater();
    m_pictureWatcher = nullptr;
}
