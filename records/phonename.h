// The phone's name as a folder name: the receive folder of the daemon and of the plug-ins.
#pragma once

#include <QString>

// name without "/", "\\" and control characters (NUL included), with a leading "." turned into "_", cut to
// 90 UTF-16 units and to the bytes one file name may hold, never inside a surrogate pair. A name that is
// "", "." or ".." once stripped is replaced by the filtered fallback, and that by "Phone" when it fails too.
// Filtering a filtered name changes nothing.
QString filterPhoneName(const QString& name, const QString& fallback = QStringLiteral("Phone"));
