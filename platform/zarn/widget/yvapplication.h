// The toolkit's application, with translations found by the application's name.
#pragma once

#include <QApplication>
#include <QList>
#include <QLocale>

namespace Zarn {
namespace Widget {

class YvApplication : public QApplication
{
    Q_OBJECT

public:
    YvApplication(int& argc, char** argv);

    // Installs "<application name>_<locale>.qm" from "/usr/share/<application name>/translations" for each
    // locale, with Qt's fallbacks (zh_CN, then zh); the system locale when none is given. True when one was
    // installed.
    static bool loadTranslator(const QList<QLocale>& locales = QList<QLocale>());
};

} // namespace Widget
} // namespace Zarn
