// Utils: the bold CJK font that every dialog and page of the plug-ins takes its font from.
#include "utils.h"

#include <QFontDatabase>

int Utils::addSharedFont()
{
    Q_INIT_RESOURCE(pairdesk_shared_font);
    return QFontDatabase::addApplicationFont(QStringLiteral(":/images/NotoSansCJK-Bold.ttc"));
}

QFont Utils::getFont(int pixelSize, QFont::Weight weight)
{
    constexpr int kProductFamilyIndex = 2;
    const QStringList families = QFontDatabase::applicationFontFamilies(0);
    QFont font;
    if (families.size() > kProductFamilyIndex) {
        font.setFamily(families.at(kProductFamilyIndex));
    }
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}
