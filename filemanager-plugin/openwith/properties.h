// Properties: the key/value lines of one bracketed group of an INI-like file, kept as raw text.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

class Properties
{
public:
    // Reads the group of the file when fileName is not empty; a failed read leaves the map empty.
    explicit Properties(const QString& fileName = QString(), const QString& group = QString());

    // Replaces the map with the lines of the group (every line holding "=" when group is empty);
    // false when the file cannot be opened, the map then stays as it was.
    bool load(const QString& fileName, const QString& group);
    // Writes the group header (none for an empty group) and every key, replacing the whole file. False when the
    // file cannot be written, or when a key or value holds a line break or NUL, which would add lines of its own.
    bool save(const QString& fileName, const QString& group) const;

    QVariant value(const QString& key, const QVariant& defaultValue = QVariant()) const;
    void set(const QString& key, const QVariant& value);
    bool contains(const QString& key) const;
    // Every key, in ascending order.
    QStringList getKeys() const;

private:
    QMap<QString, QVariant> m_values;
};
