// BubbleAreas: the colours, fonts and rectangles of a history bubble.
#include "bubbleareas.h"

#include "qnchatmessage.h"
#include "utils.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QLabel>

namespace BubbleAreas {

namespace {

// Computes a bubble's colours and rectangles without keeping any state. The sender's side picks
// the left or right frame, and most places are offsets from that frame's right edge and from
// bodyBottom. The frames and text rectangles must therefore be set before these functions are
// called. Drawn and clickable rectangles repeat the same offsets, so a change to one needs the
// same change in its partner.
QColor withAlpha(const char* name, double alpha)
{
    QColor colour(name);
    colour.setAlphaF(alpha);
    return colour;
}

// A rectangle by its inclusive corners.
QRect span(int left, int top, int right, int bottom)
{
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

QColor phoneBorderColour()
{
    return QColor(234, 234, 234);
}

QColor phoneTextColour()
{
    return QColor(51, 51, 51);
}

QColor computerTextColour()
{
    return QColor("#414D68");
}

QColor linkColour()
{
    return QColor("#0080FF");
}

QColor sizeColour()
{
    return withAlpha("#414D68", 0.4);
}

QColor separatorColour()
{
    return withAlpha("#000000", 0.1);
}

QColor statusColour()
{
    return withAlpha("#414D68", 0.6);
}

QColor actionColour()
{
    return QColor("#0081FF");
}

QColor barBackgroundColour()
{
    return QColor("#FFFFFF");
}

QColor barFillColour()
{
    return QColor("#0080FF");
}

QColor timeColour()
{
    return QColor(153, 153, 153);
}

QFont font14()
{
    return Utils::getFont(14, QFont::Normal);
}

QFont font10()
{
    return Utils::getFont(10, QFont::Normal);
}

double textWidth(const QString& text)
{
    return QFontMetricsF(font14()).horizontalAdvance(text);
}

int drawnWidth(const QString& text)
{
    // Rounds up past the measured width, so the text is not cut off: 30.4 and 30.0 both give 31.
    return int(textWidth(text) + 1.0);
}

QRect body(const QNChatMessage& bubble)
{
    return bubble.m_userType == QNChatMessage::User_She ? bubble.m_frameLeftRect : bubble.m_frameRightRect;
}

QRect text(const QNChatMessage& bubble)
{
    return bubble.m_userType == QNChatMessage::User_She ? bubble.m_textLeftRect : bubble.m_textRightRect;
}

int bodyBottom(const QNChatMessage& bubble)
{
    const QRect frame = body(bubble);
    // QRect's bottom is inclusive, so this is the height less one: a frame 100 high gives 99.
    return frame.bottom() - frame.top();
}

QRect menuIcon(const QNChatMessage& bubble)
{
    const int r = body(bubble).right();
    const int b = bodyBottom(bubble);
    // Both corners are inclusive, which makes the icon 24 by 24.
    return span(r - 38, b - 31, r - 15, b - 8);
}

// At the card's right end: (275, 10, 314, 49) of a whole phone card, (W - 121, 10, W - 82, 49) of a computer's.
QRect fileIcon(const QNChatMessage& bubble)
{
    const int r = body(bubble).right();
    if (bubble.m_userType == QNChatMessage::User_She) {
        return span(r - 46, 10, r - 7, 49);
    }
    return span(r - 54, 10, r - 15, 49);
}

QRect besideBody(const QNChatMessage& bubble, const QSize& size)
{
    const QRect frame = body(bubble);
    const int y = frame.top() + frame.height() / 2 - size.height() / 2;
    // For a frame at left 200, top 0 and height 100, a 20 by 20 widget lands at (170, 40): it ends
    // at 189 and leaves 190 to 199 free.
    return QRect(frame.left() - size.width() - 10, y, size.width(), size.height());
}

QRect statusIcon(const QNChatMessage& bubble)
{
    return besideBody(bubble, bubble.m_statusIconLabel->size());
}

QRect progressBar(const QNChatMessage& bubble)
{
    const QRect frame = body(bubble);
    const int b = bodyBottom(bubble);
    return span(frame.left(), b + 9, frame.right(), b + 10);
}

QRect statusText(const QNChatMessage& bubble, int width)
{
    // The status, "Open" and button texts share one band, from b - 29 to b - 10.
    return QRect(text(bubble).left(), bodyBottom(bubble) - 29, width, 20);
}

QRect openText(const QNChatMessage& bubble, int width)
{
    const int r = body(bubble).right();
    return QRect(r - 42 - width, bodyBottom(bubble) - 29, width, 20);
}

QRect buttonText(const QNChatMessage& bubble, int width)
{
    const int r = body(bubble).right();
    return QRect(r - 14 - width, bodyBottom(bubble) - 29, width, 20);
}

QRect openHit(const QNChatMessage& bubble)
{
    const int r = body(bubble).right();
    const int b = bodyBottom(bubble);
    // Ends at r - 43 like the drawn text, but starts from int(width) where drawnWidth gives one
    // more: a text 30.4 wide is drawn from r - 73 and reacts from r - 72.
    return span(r - 42 - int(textWidth(QNChatMessage::tr("Open"))), b - 29, r - 43, b - 10);
}

QRect buttonHit(const QNChatMessage& bubble)
{
    const int r = body(bubble).right();
    const int b = bodyBottom(bubble);
    // Measured from the current label, so the area changes with "Pause" and "Continue".
    return span(r - 14 - int(textWidth(buttonLabel(bubble))), b - 29, r - 15, b - 10);
}

QRect nameHit(const QNChatMessage& bubble)
{
    const QRect t = text(bubble);
    const int sizeWidth = int(textWidth(QNChatMessage::getFileSizeText(QFileInfo(bubble.m_msg).size())));
    const int nameWidth = int(textWidth(QFileInfo(bubble.m_msg).fileName()));
    // As wide as the longer of name and size text, but no wider than the text rectangle: with left
    // 20 and width 200, a 120 pixel name reacts from 20 to 139 and a 260 pixel one up to 219. The
    // extra 14 pixels extend the area below the text rectangle.
    return span(t.left(), t.top(), t.left() + qMin(t.width(), qMax(sizeWidth, nameWidth)) - 1, t.bottom() + 14);
}

QString buttonLabel(const QNChatMessage& bubble)
{
    return bubble.m_filesType == QNChatMessage::Files_Paused ? QNChatMessage::tr("Continue")
                                                             : QNChatMessage::tr("Pause");
}

QString sizeText(const QNChatMessage& bubble)
{
    // A batch carries its own total; other rows read the size from disk at each call, and a file
    // that is gone counts as 0.
    if (bubble.m_msgType == QNChatMessage::Msg_Batch) {
        return QNChatMessage::getFileSizeText(qint64(bubble.m_batchSize));
    }
    return QNChatMessage::getFileSizeText(QFileInfo(bubble.m_msg).size());
}

} // namespace BubbleAreas
