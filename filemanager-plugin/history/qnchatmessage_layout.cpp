// QNChatMessage: natural sizes by kind, the layout rectangles and the picture of a picture row.
#include "qnchatmessage.h"

#include "bubblepicture.h"
#include "pictureprogressbarwidget.h"
#include "utils.h"

#include <QDebug>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QIcon>

namespace {

constexpr int kTimeRowHeight = 40;
// Text bubbles: the widest text line, the padding around the text and the bubble's smallest size.
constexpr int kTextLineWidth = 240;
constexpr int kTextPadding = 82;
constexpr int kTextHeightPadding = 38;
constexpr int kMultiLineWidest = 256;
// Cards of videos, files and batches.
constexpr int kCardWidth = 322;
constexpr int kCardOneLineHeight = 118;
constexpr int kCardTwoLineHeight = 138;
constexpr double kCaptionLineWidth = 186.0;
// A picture row's size around its picture.
constexpr int kPictureWidthPadding = 102;
constexpr int kPictureHeightPadding = 20;
constexpr int kFallbackPictureEdge = 134;

QFont measuringFont()
{
    return Utils::getFont(14, QFont::Normal);
}

// Lines of a text part of width w: 0 for an empty one.
int linesOf(int width)
{
    return (width + kTextLineWidth - 1) / kTextLineWidth;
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

QSize QNChatMessage::textSize(const QString& text) const
{
    const QFontMetricsF metrics(measuringFont());
    const int lineHeight = int(metrics.height());
    if (!text.contains(QLatin1Char('\n'))) {
        const int w = int(metrics.horizontalAdvance(text));
        const int width = w <= kTextLineWidth ? w + kTextPadding : kTextPadding + kTextLineWidth;
        return QSize(width, linesOf(w) * lineHeight + kTextHeightPadding);
    }
    int lines = 0;
    int widest = 0;
    for (const QString& part : text.split(QLatin1Char('\n'))) {
        const int w = int(metrics.horizontalAdvance(part));
        lines += w == 0 ? 1 : linesOf(w);
        widest = qMax(widest, w + 16);
    }
    widest = qMin(kMultiLineWidest, widest);
    return QSize(widest + 66, lines * lineHeight + kTextHeightPadding);
}

QSize QNChatMessage::fileCardSize(const QString& src)
{
    // A batch's caption takes two lines: "Transferring" and the current file's name.
    const bool oneLine =
        m_msgType != Msg_Batch &&
        QFontMetricsF(measuringFont()).horizontalAdvance(QFileInfo(src).fileName()) <= kCaptionLineWidth;
    const int textBottom = oneLine ? 29 : 49;
    const int w = width();
    m_textLeftRect = corners(76, 10, 261, textBottom);
    m_textRightRect = corners(w - 312, 10, w - 127, textBottom);
    return QSize(kCardWidth, oneLine ? kCardOneLineHeight : kCardTwoLineHeight);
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
        m_frameLeftRect = corners(66, 0, kCardWidth - 1, sh - 19);
        m_frameRightRect = corners(w - kCardWidth, 0, w - 67, sh - 19);
        break;
    case Msg_Time:
        break;
    }
}

QSize QNChatMessage::handlePicture(const QString& path)
{
    QPixmap picture;
    if (!QFileInfo::exists(path)) {
        qInfo() << "本地不存在该图片";
        picture = BubblePicture::fit(
            QIcon(QStringLiteral(":/images/placeholder.svg")).pixmap(kFallbackPictureEdge, kFallbackPictureEdge));
    } else {
        picture = BubblePicture::load(path);
    }
    if (picture.isNull()) {
        const QString thumbnail = createPictureThumbname();
        picture = thumbnail.isEmpty() ? QPixmap() : QPixmap(thumbnail);
        if (picture.isNull()) {
            const QString iconName = getIconName(QFileInfo(path).fileName());
            const QIcon icon =
                iconName.isEmpty() ? QIcon(QStringLiteral(":/images/unknownfile_t.svg")) : QIcon::fromTheme(iconName);
            picture = icon.pixmap(kFallbackPictureEdge, kFallbackPictureEdge);
        }
        picture = BubblePicture::fit(picture);
    }
    m_thumbPixmap = picture;
    if (m_pictureProgress) {
        m_pictureProgress->setProgressBarWidgetSize(picture.width(), picture.height());
    }
    return QSize(picture.width() + kPictureWidthPadding, picture.height() + kPictureHeightPadding);
}
