// isChineseUi: by the language of the default locale, as QLocale::setDefault sets it.
#include "uilanguage.h"

#include <QLocale>

bool isChineseUi()
{
    return QLocale::languageToString(QLocale().language()) == QLatin1String("Chinese");
}
