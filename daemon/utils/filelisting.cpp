// listFilesRecursively: a folder walk that never follows a symbolic link.
#include "filelisting.h"

#include <QDir>
#include <QFileInfo>

QStringList listFilesRecursively(const QString& path)
{
    // A path that does not exist also lands here and comes back as the only entry.
    if (!QFileInfo(path).isDir()) {
        return {path};
    }
    QStringList files;
    // Leaving links out keeps the recursion finite: a link to a parent folder would lead back
    // here.
    const QFileInfoList entries = QDir(path).entryInfoList(
        QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name | QDir::DirsFirst);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir()) {
            files += listFilesRecursively(entry.filePath());
        } else {
            files.append(entry.filePath());
        }
    }
    return files;
}
