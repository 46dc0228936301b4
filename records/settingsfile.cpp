// SettingsFile: every key the file sets, and the defaults of the table.
#include "settingsfile.h"

#include <QSettings>

SettingsFile::SettingsFile(const QString& path, const QVector<SettingsKey>& keys)
{
    QSettings file(path, QSettings::IniFormat);
    // Keys inside an INI section arrive as "section/key", so the table must spell them that way.
    for (const QString& key : file.allKeys()) {
        m_fileValues.insert(key, file.value(key));
    }
    for (const SettingsKey& key : keys) {
        m_defaults.insert(key.name, key.defaultValue);
    }
}

QVariant SettingsFile::value(const QString& key) const
{
    // The table is checked first, so a key that only the file sets still ends the process.
    const auto known = m_defaults.constFind(key);
    if (known == m_defaults.constEnd()) {
        qFatal("%s is not a key of the settings", qPrintable(key));
    }
    return m_fileValues.value(key, known.value());
}
