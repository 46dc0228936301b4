// Utils: the shared font that every dialog and page of the plug-ins takes its font from, a bold Latin face drawn
// before the bold CJK font.
#include "utils.h"

#include <QFontDatabase>

namespace {

// Application font 0 is the CJK font; the Latin face is registered right after it.
constexpr int kCjkFontId = 0;
constexpr int kLatinFontId = 1;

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

int Utils::addSharedFont()
{
    Q_INIT_RESOURCE(pairdesk_shared_font);
    const int cjk = QFontDatabase::addApplicationFont(QStringLiteral(":/images/NotoSansCJK-Bold.ttc"));
    if (cjk == kCjkFontId) {
        QFontDatabase::addApplicationFont(QStringLiteral(":/images/NotoSans-Bold.ttf"));
    }
    return cjk;
}

QStringList Utils::sharedFontFamilies()
{
    constexpr int kProductFamilyIndex = 2;
    const QStringList cjkFamilies = QFontDatabase::applicationFontFamilies(kCjkFontId);
    if (cjkFamilies.size() <= kProductFamilyIndex) {
        return {};
    }
    const QStringList latinFamilies = QFontDatabase::applicationFontFamilies(kLatinFontId);
    QStringList families;
    if (!latinFamilies.isEmpty()) {
        families.append(latinFamilies.first());
    }
    families.append(cjkFamilies.at(kProductFamilyIndex));
    return families;
}

QFont Utils::getFont(int pixelSize, QFont::Weight weight)
{
    const QStringList families = sharedFontFamilies();
    QFont font;
    if (!families.isEmpty()) {
        font.setFamily(families.first());
        font.setFamilies(families);
    }
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont Utils::fontForText(const QFont& font, const QString& text)
{
    const QStringList families = sharedFontFamilies();
    if (families.size() < 2 || font.families().value(0) != families.first() || !hasChineseMark(text)) {
        return font;
    }
    QFont chinese = font;
    chinese.setFamily(families.last());
    chinese.setFamilies({families.last(), families.first()});
    return chinese;
}
