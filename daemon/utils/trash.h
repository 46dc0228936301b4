// The user's trash folder, as the desktop's file manager shows and restores it.
#pragma once

#include <QString>

// Moves the entry at path (a link itself, not its target) into "<data home>/Trash/files" under a free name, with its
// "<name>.trashinfo" in "Trash/info". False, with nothing left behind, when the entry cannot be moved there (another
// file system, a name that cannot be made free, an information file that cannot be written).
bool moveToTrash(const QString& path);
