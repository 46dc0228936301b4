// TextFit: texts measured as the plug-ins' labels and bubbles lay them out, and names shortened until the text
// around them fits its place.
#pragma once

#include <QFont>
#include <QSize>
#include <QString>

#include <functional>

namespace TextFit {

// Lines of text laid out at width, broken at word boundaries and inside a word only where the word is longer than
// the line (QTextOption::WrapAtWordBoundaryOrAnywhere), "\n" starting a new line.
struct Lines
{
    int count = 0;
    qreal widest = 0; // the widest line's natural width
};
Lines wrapped(const QString& text, const QFont& font, qreal width);

// How many lines of font a label of that height shows whole: the empty top of the first line and the empty bottom
// of the last (the font's line is taller than its letters) may stand out.
int linesIn(const QFont& font, int height);

// Whether text fits at most maxLines lines of width in a word-wrapping label of that font, which breaks lines at
// word boundaries only: a word longer than the line does not fit.
bool fitsLabel(const QString& text, const QFont& font, int width, int maxLines);

// The text that compose makes of name, with name shortened by an ellipsis (at its end, start or middle, as mode
// says) just as far as fits needs; the whole name when the text fits already. Within other text the name is
// isolated (isolatedName), its ellipsis with it.
QString withNameFitted(const std::function<QString(const QString&)>& compose, const QString& name,
                       Qt::TextElideMode mode, const QFont& font, const std::function<bool(const QString&)>& fits);

// The text that compose makes of name, name shortened until the text fits maxLines lines of width in a
// word-wrapping label of that font.
QString fittedInLabel(const std::function<QString(const QString&)>& compose, const QString& name,
                      Qt::TextElideMode mode, const QFont& font, int width, int maxLines);

// name alone, shortened until it fits maxLines lines of width in a word-wrapping label of that font.
QString nameInLabel(const QString& name, Qt::TextElideMode mode, const QFont& font, int width, int maxLines);

// A right-to-left name set apart from the text around it, so that any painter lays it out, and its ellipsis, in its
// own direction; any other name as it is.
QString isolatedName(const QString& name);

// A file name as a label shows it: a name of blanks only is put in quotes, so that it reads as a name.
QString visibleName(const QString& name);

// A tooltip that shows whole: rich text, so that it reads literally whatever marks it holds.
QString wholeTextTip(const QString& whole);

// The tooltip of a label that shows shown for whole: whole, or nothing when nothing was left out.
QString toolTip(const QString& shown, const QString& whole);

} // namespace TextFit
