// YvApplication: QApplication plus translation loading by application name.
#include "zarn/widget/yvapplication.h"

#include "zarn/testhooks_p.h"

#include <QTranslator>

namespace Zarn {
namespace Widget {

// Adds translation loading to QApplication, with one QTranslator per locale; a single success is
// enough for the result to be true.
YvApplication::YvApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool YvApplication::loadTranslator(const QList<QLocale>& locales)
{
    const QString name = QCoreApplication::applicationName();
    QString folder = TestHooks::Internal::translationFolder();
    if (folder.isEmpty()) {
        folder = QStringLiteral("/usr/share/") + name + QStringLiteral("/translations");
    }
    bool installed = false;
    for (const QLocale& locale : locales.isEmpty() ? QList<QLocale>{QLocale::system()} : locales) {
        // The application object owns the translator, which must live as long as it is installed.
        auto* translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(locale, name, QStringLiteral("_"), folder) &&
            QCoreApplication::installTranslator(translator)) {
            // Qt searches the translator installed last first, so later locales in the list take
            // precedence over earlier ones.
            installed = true;
        } else {
            delete translator;
        }
    }
    return installed;
}

} // namespace Widget
} // namespace Zarn
