// visitFolderFiles: a walk that follows links without walking a loop of them.
#include "folderwalk.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace {

// walk holds the canonical paths of the folders from the top down to this one: a link back into one of them
// would repeat the walk without end.
void visitFiles(const QString& folder, QStringList& walk, const std::function<void(const QString&)>& visit,
                const std::function<bool()>& shouldStop)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty() || walk.contains(canonical) || shouldStop()) {
        return;
    }
    walk.append(canonical);
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir()) {
            visitFiles(entry.absoluteFilePath(), walk, visit, shouldStop);
        } else {
            visit(entry.absoluteFilePath());
        }
    }
    walk.removeLast();
}

} // namespace

void visitFolderFiles(const QString& folder, const std::function<void(const QString& file)>& visit,
                      const std::function<bool()>& shouldStop)
{
    QStringList walk;
    if (!folder.isEmpty()) {
        visitFiles(QFileInfo(folder).absoluteFilePath(), walk, visit, shouldStop);
    }
}
