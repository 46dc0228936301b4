// loadPluginTranslations: a plug-in's translations, found in the data folders, inside the host's process.
#pragma once

class QString;

// Installs the translations of applicationName ("<data folder>/<name>/translations/<name>_<locale>.qm", from the first
// of ClientSettings::dataFolders() that holds the locale's file) for the system's language above the English ones,
// which mend the source texts that read wrong; languages without a file of their own read English.
void loadPluginTranslations(const QString& applicationName);
