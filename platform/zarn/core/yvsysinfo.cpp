// System information read afresh from the OS release file: KEY=value lines, values optionally quoted.
#include "zarn/core/yvsysinfo.h"

#include "zarn/testhooks_p.h"

#include <QFile>
#include <QHash>
#include <QTextStream>

namespace Zarn {
namespace Core {

namespace {

QString releaseFilePath()
{
    const QString hooked = TestHooks::Internal::osReleaseFile();
    return hooked.isEmpty() ? QStringLiteral("/etc/os-release") : hooked;
}

// The file is parsed anew on each call. One that cannot be opened gives an empty hash, which the
// callers turn into an empty string.
QHash<QString, QString> releaseValues()
{
    QHash<QString, QString> values;
    QFile file(releaseFilePath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return values;
    }
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    QString line;
    while (stream.readLineInto(&line)) {
        line = line.trimmed();
        const int equals = line.indexOf(QLatin1Char('='));
        // indexOf gives -1 for a line without "=" and 0 for one with an empty key; both are
        // skipped.
        if (line.startsWith(QLatin1Char('#')) || equals <= 0) {
            continue;
        }
        QString value = line.mid(equals + 1).trimmed();
        // The six characters "Home" with double quotes lose the first and last, leaving four. The
        // size check keeps a lone quote, which would match itself as both start and end.
        if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''))) &&
            value.endsWith(value.front())) {
            value = value.mid(1, value.size() - 2);
        }
        // When a key is repeated, the last line wins.
        values.insert(line.left(equals).trimmed(), value);
    }
    return values;
}

} // namespace

QString YvSysInfo::nexoEditionName(const QLocale& locale)
{
    const QHash<QString, QString> values = releaseValues();
    const QString language = locale.name().section(QLatin1Char('_'), 0, 0);
    // For de_AT the order is EditionName[de_AT], EditionName[de], EditionName. A key that is
    // present but empty still ends the search.
    for (const QString& key : {QStringLiteral("EditionName[%1]").arg(locale.name()),
                               QStringLiteral("EditionName[%1]").arg(language), QStringLiteral("EditionName")}) {
        if (values.contains(key)) {
            return values.value(key);
        }
    }
    return QString();
}

QString YvSysInfo::minorVersion()
{
    return releaseValues().value(QStringLiteral("MinorVersion"));
}

} // namespace Core
} // namespace Zarn
