// Expanding a chosen path into the files it stands for.
#pragma once

#include <QStringList>

// A file's path alone; for a folder the paths of the files below it, folders before files, each level sorted by
// name (case-sensitive). Hidden entries and symbolic links are left out; folders themselves never appear.
QStringList listFilesRecursively(const QString& path);
