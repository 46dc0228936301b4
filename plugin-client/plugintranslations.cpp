// loadPluginTranslations: English beneath the system's language, each from the first data folder that has it.
#include "plugintranslations.h"

#include "clientsettings.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLocale>
#include <QTranslator>

namespace {

// The host's application object owns the translator: the host may outlive the plug-in's objects.
bool installFirstFound(const QLocale& locale, const QString& name, const QStringList& dataFolders)
{
    for (const QString& dataFolder : dataFolders) {
        auto* translator = new QTranslator(QCoreApplication::instance());
        const QString folder = dataFolder + QLatin1Char('/') + name + QStringLiteral("/translations");
        if (translator->load(locale, name, QStringLiteral("_"), folder) &&
            QCoreApplication::installTranslator(translator)) {
            return true;
        }
        delete translator;
    }
    return false;
}

} // namespace

void loadPluginTranslations(const QString& applicationName)
{
    const QStringList dataFolders = ClientSettings::instance().dataFolders();
    // Installed later, searched first.
    QList<QLocale> locales{QLocale(QLocale::English)};
    if (QLocale::system().language() != QLocale::English) {
        locales.append(QLocale::system());
    }
    for (const QLocale& locale : locales) {
        if (!installFirstFound(locale, applicationName, dataFolders)) {
            qInfo().noquote() << "loadPluginTranslations: no" << applicationName << "translation for" << locale.name()
                              << "in" << dataFolders.join(QLatin1Char(':'));
        }
    }
}
