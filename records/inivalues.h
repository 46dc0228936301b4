// topLevelIniValues: the top-level keys of an INI file as their text stands, read from the file each time.
#pragma once

#include <QHash>
#include <QString>

class QIODevice;

// Keys outside any section or under "[General]", trimmed, the value's quotes dropped; the last of a repeated key
// holds. Read directly rather than through QSettings, whose per-process cache can miss a rewrite that keeps the
// file's size and time stamp.
QHash<QString, QString> topLevelIniValues(QIODevice& file);
