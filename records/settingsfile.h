// SettingsFile: the values of an INI settings file, read against the table of every key it may hold.
#pragma once

#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QVector>

// A key of a settings file and the value it has when the file leaves it out.
struct SettingsKey
{
    QString name;
    QVariant defaultValue;
};

class SettingsFile
{
public:
    SettingsFile(const QString& path, const QVector<SettingsKey>& keys);

    // The file's value of key, else its default; a key outside the table is a programming error.
    QVariant value(const QString& key) const;

private:
    QVariantMap m_fileValues;
    QHash<QString, QVariant> m_defaults;
};
