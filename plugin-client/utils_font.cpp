// Utils: the shared font that every dialog and page of the plug-ins takes its font from, a bold Latin face drawn
// before the bold CJK font.
#include "utils.h"

#include <QFontDatabase>

namespace {

// Application font 0 is the CJK font; the Latin face is registered right after it.
constexpr int kCjkFontId = 0;
constexpr int kLatinFontId = 1;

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
