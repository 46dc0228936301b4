// FontFaces: the faces that the daemon's and the plug-ins' windows draw their texts with, a Latin face before the
// Simplified Chinese face of the CJK font collection, and the rule that sets Chinese punctuation in the CJK face.
#pragma once

#include <QFont>
#include <QStringList>

namespace FontFaces {

// The families in drawing order from two application fonts: the Latin face (latinFontId), then the third family of
// the CJK collection (cjkFontId), its Simplified Chinese face, which draws what the Latin face lacks. Empty when the
// collection offers fewer than three families; the CJK face alone when the Latin font is missing.
QStringList families(int cjkFontId, int latinFontId);

// A font of families at that size and weight; the default family when families is empty.
QFont font(const QStringList& families, int pixelSize, QFont::Weight weight);

// font to draw text with: when text is Chinese punctuated with marks that both faces hold (quotes, ellipsis, dashes,
// middle dot beside a Han character), the CJK face first so that the marks take their full-width forms; otherwise
// font as it is. families: those font was made of.
QFont forText(const QFont& font, const QStringList& families, const QString& text);

} // namespace FontFaces
