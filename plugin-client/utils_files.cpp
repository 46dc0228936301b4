// Utils: the files below a folder, as dropped or chosen folders are expanded before a transfer.
#include "utils.h"

#include <QDir>
#include <QFileInfo>

namespace {

// walk holds the canonical paths of the folders from the top down to this one: a link back into one of them
// would repeat the walk without end.
void visitFiles(const QString& folder, QStringList& walk, const Utils::FileVisit& visit,
                const Utils::WalkStop& shouldStop)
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

void Utils::visitFiles(const QString& folder, const FileVisit& visit, const WalkStop& shouldStop)
{
    QStringList walk;
    if (!folder.isEmpty()) {
        ::visitFiles(QFileInfo(folder).absoluteFilePath(), walk, visit, shouldStop);
    }
}

QStringList Utils::getFiles(const QString& folder, const std::atomic<bool>* stop)
{
    QStringList files;
    visitFiles(
        folder, [&files](const QString& file) { files.append(file); }, [stop] { return stop && *stop; });
    return files;
}
