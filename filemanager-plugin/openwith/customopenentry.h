// Custom-open desktop entries: what "Add other programs" of the open-with dialog writes for one MIME type.
#pragma once

#include <QString>

namespace CustomOpenEntry {

// The key that lists an entry only for the MIME type it names.
QString markerKey();

// "<user's applications folder>/<application name>-custom-open-<type, "/" as "-">.desktop".
QString pathFor(const QString& mimeTypeName);

// Whether the text holds a control character (U+0000 to U+001F, U+007F); no entry takes such a path.
bool hasControlCharacter(const QString& text);

// The Exec value, as stored, that runs program with the files to open.
QString execFor(const QString& program);

// Replaces whatever is at entryPath with an entry that opens files of the type with program.
bool writeForProgram(const QString& entryPath, const QString& program, const QString& mimeTypeName);

// Replaces whatever is at entryPath with a link to desktopEntry. False, changing nothing, when desktopEntry
// declares no MIME type or already is the entry at entryPath.
bool linkToDesktopEntry(const QString& entryPath, const QString& desktopEntry);

} // namespace CustomOpenEntry
