// Reads a window as a user does: does every visible label and button show its whole text, and does nothing cover
// its neighbour?
#pragma once

#include <QList>
#include <QStringList>

class QWidget;

namespace WindowTextCheck {

// One line per fault of window, empty when it reads right. Visible labels (with a text or a picture) and buttons
// lie wholly inside the part of the window that their ancestors leave visible (a scroll area that can scroll shows
// the rest). A text fits when its bounding rectangle, measured with
// the widget's font and laid out as the widget lays it out, lies inside the widget; only the empty top and bottom
// of the font's line may stand out. A text that does not fit, or that shows an ellipsis, must carry the whole text
// as its tooltip. What labels and buttons paint (a label's text or picture, a whole button) does not overlap,
// except a picture behind what it wholly holds, and an elided text keeps 3 px from the widget beside it. A list
// scrolled to its end leaves no blank space under its last row.
QStringList faults(QWidget* window);

// One line per fault among the shown top-level windows (menus, tooltips and tool tips aside): a window that leaves its
// screen's available area, two windows that cover each other.
QStringList coveredWindows(const QList<QWidget*>& windows);

// One line per shown menu that covers a button of the window it belongs to, or another shown window.
QStringList coveringMenus(const QList<QWidget*>& windows);

// One line per picture that window's paint code draws, at the window's pixel ratio, from fewer of its own pixels than
// the device pixels it covers: blurred, or blocky with modules of uneven widths.
QStringList stretchedPictures(QWidget* window);

} // namespace WindowTextCheck
