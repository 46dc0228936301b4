// visitFolderFiles: the files below a folder, as a folder dropped or chosen for sending is expanded.
#pragma once

#include <QString>

#include <functional>

// Hands each file below folder to visit: hidden entries are left out and symbolic links followed, except into a
// folder that the walk is already inside; in no set order. shouldStop is asked before each folder.
void visitFolderFiles(const QString& folder, const std::function<void(const QString& file)>& visit,
                      const std::function<bool()>& shouldStop);
