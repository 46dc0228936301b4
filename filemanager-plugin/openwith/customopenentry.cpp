// CustomOpenEntry: the path, the Exec quoting and the writing of custom-open entries.
#include "customopenentry.h"

#include "properties.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace CustomOpenEntry {

namespace {

const QString kGroup = QStringLiteral("Desktop Entry");

// One argument of an Exec line: double quotes, a backslash before the four characters that need it, "%" doubled.
QString quotedExecArgument(const QString& argument)
{
    QString quoted;
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')) {
            quoted += QLatin1Char('\\');
        }
        quoted += c;
    }
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// A string value of a desktop entry: control characters are refused earlier, so only "\" needs escaping.
QString escapedValue(QString value)
{
    return value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
}

} // namespace

QString markerKey()
{
    return QStringLiteral("X-QELU-File-Manager-Custom-Open");
}

QString pathFor(const QString& mimeTypeName)
{
    return QStringLiteral("%1/%2-custom-open-%3.desktop")
        .arg(QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation),
             QCoreApplication::applicationName(), QString(mimeTypeName).replace(QLatin1Char('/'), QLatin1Char('-')));
}

bool hasControlCharacter(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

QString execFor(const QString& program)
{
    QString exec = quotedExecArgument(program) + QStringLiteral(" %F");
    // GIO looks for the program under its first word before it expands "%%", so a program whose path holds "%"
    // is started by the shell, which gets the expanded path.
    if (program.contains(QLatin1Char('%'))) {
        exec = QStringLiteral(R"(sh -c "exec \"\$0\" \"\$@\"" )") + exec;
    }
    return escapedValue(exec);
}

bool writeForProgram(const QString& entryPath, const QString& program, const QString& mimeTypeName)
{
    Properties entry;
    entry.set(QStringLiteral("Exec"), execFor(program));
    entry.set(QStringLiteral("Icon"), QStringLiteral("application-x-desktop"));
    entry.set(QStringLiteral("MimeType"), QStringLiteral("*/*"));
    entry.set(QStringLiteral("Name"), escapedValue(QFileInfo(program).fileName()));
    entry.set(QStringLiteral("Type"), QStringLiteral("Application"));
    entry.set(markerKey(), mimeTypeName);
    QDir().mkpath(QFileInfo(entryPath).absolutePath());
    // A link left by an earlier choice must not be written through.
    QFile::remove(entryPath);
    return entry.save(entryPath, kGroup);
}

bool linkToDesktopEntry(const QString& entryPath, const QString& desktopEntry)
{
    const QFileInfo chosen(desktopEntry);
    if (Properties(desktopEntry, kGroup).value(QStringLiteral("MimeType")).toString().isEmpty()) {
        return false;
    }
    // Removing the entry would remove what the link is to point at.
    if (chosen.canonicalFilePath() == QFileInfo(entryPath).canonicalFilePath()) {
        return false;
    }
    QDir().mkpath(QFileInfo(entryPath).absolutePath());
    QFile::remove(entryPath);
    return QFile::link(chosen.absoluteFilePath(), entryPath);
}

} // namespace CustomOpenEntry
