// Utils: the files below a folder, as dropped or chosen folders are expanded before a transfer.
#include "utils.h"

#include <QDir>
#include <QFileInfo>

namespace {

// walk holds the canonical paths of the folders from the top down to this one: a link back into one of them
// would repeat the walk without end.
void appendFiles(const QString& folder, QStringList& walk, QStringList& files, const std::atomic<bool>* stop)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty() || walk.contains(canonical) || (stop && *stop)) {
        return;
    }
    walk.append(canonical);
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir()) {
            appendFiles(entry.absoluteFilePath(), walk, files, stop);
        } else {
            files.append(entry.absoluteFilePath());
        }
    }
    walk.removeLast();
}

} // namespace

QStringList Utils::getFiles(const QString& folder, const std::atomic<bool>* stop)
{
    QStringList walk;
    QStringList files;
    if (folder.isEmpty()) {
        return files;
    }
    appendFiles(QFileInfo(folder).absoluteFilePath(), walk, files, stop);
    return files;
}
