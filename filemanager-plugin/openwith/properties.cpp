// Properties: reading and writing one group of an INI-like file, line by line.
#include "properties.h"

#include <QFile>
#include <QTextStream>

namespace {

// Desktop entries are UTF-8 whatever the locale, so files are read and written as UTF-8 rather than in the
// locale's encoding: a C locale must not mangle names.
constexpr const char* kFileEncoding = "UTF-8";

bool breaksLines(const QString& text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')) || text.contains(QChar(0));
}

} // namespace

Properties::Properties(const QString& fileName, const QString& group)
{
    if (!fileName.isEmpty()) {
        load(fileName, group);
    }
}

bool Properties::load(const QString& fileName, const QString& group)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return false;
    }
    m_values.clear();
    const QString wantedGroup = group.trimmed();
    bool inGroup = group.isEmpty();

    QTextStream stream(&file);
    stream.setCodec(kFileEncoding);
    QString line;
    while (stream.readLineInto(&line)) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty()) {
            continue;
        }
        if (!group.isEmpty() && trimmed.startsWith(QLatin1Char('['))) {
            QString name = trimmed;
            name.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
            inGroup = name == wantedGroup;
        }
        // A header line goes on as a key line too: "[a=b]" in the group "a=b" stores "[a" = "b]".
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals >= 0 && inGroup) {
            m_values.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
        }
    }
    return true;
}

bool Properties::save(const QString& fileName, const QString& group) const
{
    if (breaksLines(group)) {
        return false;
    }
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it) {
        if (breaksLines(it.key()) || breaksLines(it.value().toString())) {
            return false;
        }
    }
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        return false;
    }
    QTextStream stream(&file);
    stream.setCodec(kFileEncoding);
    if (!group.isEmpty()) {
        stream << '[' << group << "]\n";
    }
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it) {
        stream << it.key() << '=' << it.value().toString() << '\n';
    }
    stream.flush();
    file.close();
    return stream.status() == QTextStream::Ok && file.error() == QFileDevice::NoError;
}

QVariant Properties::value(const QString& key, const QVariant& defaultValue) const
{
    return m_values.value(key, defaultValue);
}

void Properties::set(const QString& key, const QVariant& value)
{
    m_values.insert(key, value);
}

bool Properties::contains(const QString& key) const
{
    return m_values.contains(key);
}

QStringList Properties::getKeys() const
{
    return m_values.keys();
}
