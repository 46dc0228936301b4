// Icons of file types and applications that never come out blank: a theme without a type's own icon gives its
// generic one, and a theme without that too a plain document (a plain folder for a folder).
#pragma once

#include <QIcon>

class QMimeType;
class QString;

QIcon mimeTypeIcon(const QMimeType& type);

// A folder's icon.
QIcon folderIcon();

// An application's icon from its desktop entry (a theme icon name or a file's path); the generic icon of programs
// where there is none.
QIcon applicationIcon(const QString& iconName);
