// Reads a window as a user does: does every visible label and button show its whole text, and does nothing cover
// its neighbour?
#pragma once

#include <QList>
#include <QStringList>

class QColor;
class QWidget;

namespace WindowTextCheck {

// One line per fault of window, empty when it reads right. Visible labels (with a text or a picture) and buttons
// lie wholly inside the part of the window that their ancestors leave visible (a scroll area that can scroll shows
// the rest). A text fits when its bounding rectangle, measured with the widget's font and laid out as the widget lays
// it out, lies inside the widget; only the empty top and bottom of the font's line may stand out, and the ink of a
// plain text's letters, painted as the label paints them without its clip, lies between the top and bottom of the
// label's seen part. A text that does not fit, or that shows an ellipsis, must carry the whole text as its
// tooltip. What labels and buttons paint (a label's text or picture, a whole button) does not overlap,
// except a picture behind what it wholly holds, and an elided text keeps 3 px from the widget beside it. In the
// window's grab, a label's elided line shows its ellipsis where its whole text, laid out in its own direction, is
// cut. A line between two buttons keeps as far from one as from the other, at least 4 px, and a push button with a
// text 4 px from the window's left and right edges. A list scrolled to its end leaves no blank space under its last
// row, and a paragraph in a scroll area is not cut by its fold. Texts are typeset for their language: every
// character from a face of the shared font (Chinese text with its quotes, ellipses and dashes from the CJK face), no
// ASCII colon, comma, bracket or dots beside Chinese, no line break inside a count and its classifier, no English
// bracket, colon or list number glued to a word.
QStringList faults(QWidget* window);

// One line per fault among the shown top-level windows (menus, tooltips and tool tips aside): a window that leaves its
// screen's available area, two windows that cover each other. Windows of one width on one left edge may lie in a
// pile, each higher one over those below it, as long as every button of each keeps a part below the windows over it.
QStringList coveredWindows(const QList<QWidget*>& windows);

// One line per uneven gap among the shown top-level windows (menus, tooltips and tool tips aside): windows that stand
// by the screen's right or bottom edge all keep one gap from it, and windows of one kind stacked in one column keep
// one gap between them (those of a pile lie over each other).
QStringList unevenGaps(const QList<QWidget*>& windows);

// One line per shown menu that covers a button of the window it belongs to, or another shown window.
QStringList coveringMenus(const QList<QWidget*>& windows);

// One line per picture that window's paint code draws, at the window's pixel ratio, from fewer of its own pixels than
// the device pixels it covers: blurred, or blocky with modules of uneven widths.
QStringList stretchedPictures(QWidget* window);

// A picture of a few dozen pixels a side at the least, whatever the ratio; edges blended by scaling aside.
constexpr int kLeastPicturePixels = 400;

// A fault when window's grab shows no picture filled with colour over leastPixels device pixels (a stand-in or an
// empty place where it belongs); empty when it does.
QString standInPicture(QWidget* window, const QColor& colour, int leastPixels = kLeastPicturePixels);

} // namespace WindowTextCheck
