// Utils: the shared font that every dialog and page of the plug-ins takes its font from, a bold Latin face drawn
// before the bold CJK font.
#include "utils.h"

#include "fontfaces.h"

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
    return FontFaces::families(kCjkFontId, kLatinFontId);
}

QFont Utils::getFont(int pixelSize, QFont::Weight weight)
{
    return FontFaces::font(sharedFontFamilies(), pixelSize, weight);
}

QFont Utils::fontForText(const QFont& font, const QString& text)
{
    return FontFaces::forText(font, sharedFontFamilies(), text);
}
