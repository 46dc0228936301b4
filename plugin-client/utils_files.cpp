// Utils: the files below a folder, as dropped or chosen folders are expanded before a transfer.
#include "utils.h"

#include "folderwalk.h"

void Utils::visitFiles(const QString& folder, const FileVisit& visit, const WalkStop& shouldStop)
{
    visitFolderFiles(folder, visit, shouldStop);
}

QStringList Utils::getFiles(const QString& folder, const std::atomic<bool>* stop)
{
    QStringList files;
    visitFiles(
        folder, [&files](const QString& file) { files.append(file); }, [stop] { return stop && *stop; });
    return files;
}
