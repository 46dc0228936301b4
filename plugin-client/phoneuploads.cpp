// PhoneUploads: expanding paths to files and choosing single uploads or one batch.
#include "phoneuploads.h"

#include "utils.h"

#include <QDebug>
#include <QFileInfo>
#include <QUuid>

namespace {

// Fewer files than this go one by one, more as one batch.
constexpr int kBatchThreshold = 3;

} // namespace

QStringList PhoneUploads::localPaths(const QList<QUrl>& urls)
{
    QStringList paths;
    for (const QUrl& url : urls) {
        if (url.isLocalFile()) {
            paths.append(url.toLocalFile());
        } else {
            qInfo() << "PhoneUploads: not a local file, left out:" << url.toString().left(256);
        }
    }
    return paths;
}

QStringList PhoneUploads::filesOf(const QStringList& paths)
{
    QStringList files;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.exists()) {
            qInfo() << "PhoneUploads: no such file, left out:" << path.left(256);
        } else if (info.isDir()) {
            files.append(Utils::getFiles(info.filePath()));
        } else {
            files.append(info.filePath());
        }
    }
    return files;
}

bool PhoneUploads::send(const QStringList& paths, const Senders& senders)
{
    if (paths.isEmpty()) {
        return true;
    }
    const QStringList files = filesOf(paths);
    if (files.isEmpty()) {
        senders.nothingToSend();
        return true;
    }
    if (files.size() < kBatchThreshold) {
        bool allSent = true;
        for (const QString& file : files) {
            allSent = senders.single(file) && allSent;
        }
        return allSent;
    }
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    for (int i = 0; i < files.size(); ++i) {
        senders.batch(uuid, files.at(i), i == files.size() - 1);
    }
    return true;
}
