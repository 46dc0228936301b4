// BubbleAreas: the colours and fonts of a history bubble and the rectangles its painting and its mouse handling share.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

class QNChatMessage;

namespace BubbleAreas {

QColor phoneBorderColour();
QColor phoneTextColour();
QColor computerTextColour();
QColor linkColour();
QColor sizeColour();
QColor separatorColour();
QColor statusColour();
QColor actionColour();
QColor barBackgroundColour();
QColor barFillColour();
QColor timeColour();

QFont font14();
QFont font10();

// Width of text in font14, as a double.
double textWidth(const QString& text);

// The body of the bubble's side: m_frameLeftRect for a phone row, m_frameRightRect otherwise.
QRect body(const QNChatMessage& bubble);
// The text rectangle of the bubble's side.
QRect text(const QNChatMessage& bubble);
// B: the bottom of the body (every body starts at 0).
int bodyBottom(const QNChatMessage& bubble);

QRect menuIcon(const QNChatMessage& bubble);
QRect fileIcon(const QNChatMessage& bubble);
// A widget of that size 10 pixels left of the body, vertically centred: the status icon, the waiting animation.
QRect besideBody(const QNChatMessage& bubble, const QSize& size);
QRect statusIcon(const QNChatMessage& bubble);
// The 2 pixel bar below the body.
QRect progressBar(const QNChatMessage& bubble);
// The status text's place, from the left of the text rectangle, for a text that wide.
QRect statusText(const QNChatMessage& bubble, int width);
// Where "Open" and the button text are drawn (for a text that wide), and where they react: one pixel further right.
QRect openText(const QNChatMessage& bubble, int width);
QRect buttonText(const QNChatMessage& bubble, int width);
QRect openHit(const QNChatMessage& bubble);
QRect buttonHit(const QNChatMessage& bubble);
QRect nameHit(const QNChatMessage& bubble);

// tr("Continue") while paused, tr("Pause") otherwise.
QString buttonLabel(const QNChatMessage& bubble);
// Width in pixels of a drawn text: int(width + 1.0).
int drawnWidth(const QString& text);
// The size text of a file card.
QString sizeText(const QNChatMessage& bubble);

} // namespace BubbleAreas
