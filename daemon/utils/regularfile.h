// openRegularFile: opens for reading a file that outside input names, without ever blocking on it.
#pragma once

#include <QFile>
#include <QString>

#include <memory>

// Opens path read-only when it is a regular file whose real path lies below folder (canonical); nothing otherwise.
// The open neither blocks on a FIFO nor follows a link in the last component, and the type and the place are
// checked on the opened descriptor, so that a name swapped after an earlier check cannot lead elsewhere.
std::unique_ptr<QFile> openRegularFile(const QString& path, const QString& folder);
