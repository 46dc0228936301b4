// FontFaces: the families of the registered fonts and the Chinese punctuation rule.
#include "fontfaces.h"

#include <QFontDatabase>

namespace {

// The Simplified Chinese face among the collection's families (JP, KR, SC, TC, HK).
constexpr int kSimplifiedChineseFamily = 2;

// Marks that both faces hold: narrow in the Latin face, full width in the CJK face.
bool isSharedMark(QChar character)
{
    switch (character.unicode()) {
    case 0x00B7: // middle dot
    case 0x2014: // em dash
    case 0x2018:
    case 0x2019:
    case 0x201C:
    case 0x201D:
    case 0x2026: // ellipsis
        return true;
    default:
        return false;
    }
}

// The first character from at on in direction step that is neither such a mark nor a space.
QChar neighbour(const QString& text, int at, int step)
{
    for (int i = at + step; i >= 0 && i < text.size(); i += step) {
        if (!isSharedMark(text.at(i)) && !text.at(i).isSpace()) {
            return text.at(i);
        }
    }
    return {};
}

bool hasChineseMark(const QString& text)
{
    for (int i = 0; i < text.size(); ++i) {
        if (isSharedMark(text.at(i)) && (neighbour(text, i, -1).script() == QChar::Script_Han ||
                                         neighbour(text, i, 1).script() == QChar::Script_Han)) {
            return true;
        }
    }
    return false;
}

} // namespace

namespace FontFaces {

QStringList families(int cjkFontId, int latinFontId)
{
    const QStringList cjkFamilies = QFontDatabase::applicationFontFamilies(cjkFontId);
    if (cjkFamilies.size() <= kSimplifiedChineseFamily) {
        return {};
    }
    const QStringList latinFamilies = QFontDatabase::applicationFontFamilies(latinFontId);
    QStringList drawing;
    if (!latinFamilies.isEmpty()) {
        drawing.append(latinFamilies.first());
    }
    drawing.append(cjkFamilies.at(kSimplifiedChineseFamily));
    return drawing;
}

QFont font(const QStringList& families, int pixelSize, QFont::Weight weight)
{
    QFont font;
    if (!families.isEmpty()) {
        font.setFamily(families.first());
        font.setFamilies(families);
    }
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont forText(const QFont& font, const QStringList& families, const QString& text)
{
    if (families.size() < 2 || font.families().value(0) != families.first() || !hasChineseMark(text)) {
        return font;
    }
    QFont chinese = font;
    chinese.setFamily(families.last());
    chinese.setFamilies({families.last(), families.first()});
    return chinese;
}

} // namespace FontFaces
