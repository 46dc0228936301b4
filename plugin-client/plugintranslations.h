// loadPluginTranslations: a plug-in's translations, found by its application name, inside the host's process.
#pragma once

class QString;

// Installs the translations of applicationName for the system's language above the English ones, which mend the
// source texts that read wrong; languages without a file of their own read English. The host's application name
// is kept.
void loadPluginTranslations(const QString& applicationName);
