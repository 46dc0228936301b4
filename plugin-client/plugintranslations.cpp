// loadPluginTranslations: English beneath the system's language.
#include "plugintranslations.h"

#include "zarn/widget/yvapplication.h"

#include <QCoreApplication>
#include <QLocale>

void loadPluginTranslations(const QString& applicationName)
{
    const QString hostName = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(applicationName);
    // Installed later, searched first.
    QList<QLocale> locales{QLocale(QLocale::English)};
    if (QLocale::system().language() != QLocale::English) {
        locales.append(QLocale::system());
    }
    Zarn::Widget::YvApplication::loadTranslator(locales);
    QCoreApplication::setApplicationName(hostName);
}
