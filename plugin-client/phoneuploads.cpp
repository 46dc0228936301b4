// PhoneUploads: expanding paths to files and choosing single uploads or one batch.
#include "phoneuploads.h"

#include "backgroundqueue.h"
#include "clientsettings.h"
#include "utils.h"
#include "verudadovuzuzdbusinterface.h"

#include <QDBusConnection>
#include <QDebug>
#include <QFileInfo>
#include <QUuid>

#include <optional>

namespace {

// Fewer files than this go one by one, more as one batch.
constexpr int kBatchThreshold = 3;

// One batch under a fresh id, the last file flagged, through a proxy of the calling thread.
void sendBatch(const QStringList& files)
{
    VerudaDovuzuzDBUSInterface daemon(ClientSettings::instance().daemonService(), QStringLiteral("/daemon/fileservice"),
                                      QDBusConnection::sessionBus());
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    for (int i = 0; i < files.size(); ++i) {
        daemon.uploadBatchFile(uuid, files.at(i), 0, i == files.size() - 1);
    }
}

// The files that the queue's thread sends, none or fewer than three; nothing when they went as a batch.
std::optional<QStringList> sendBatchOrHandBack(const QStringList& files)
{
    if (files.size() < kBatchThreshold) {
        return files;
    }
    sendBatch(files);
    return std::nullopt;
}

void sendFiles(const QStringList& files, const PhoneUploads::Senders& senders)
{
    if (files.isEmpty()) {
        senders.nothingToSend();
        return;
    }
    for (const QString& file : files) {
        senders.single(file);
    }
}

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

QStringList PhoneUploads::filesOf(const QStringList& paths, const std::atomic<bool>& stop)
{
    QStringList files;
    for (const QString& path : paths) {
        if (stop) {
            break;
        }
        const QFileInfo info(path);
        if (!info.exists()) {
            qInfo() << "PhoneUploads: no such file, left out:" << path.left(256);
        } else if (info.isDir()) {
            files.append(Utils::getFiles(info.filePath(), &stop));
        } else {
            files.append(info.filePath());
        }
    }
    return files;
}

void PhoneUploads::send(BackgroundQueue& queue, const QStringList& paths, const Senders& senders)
{
    if (paths.isEmpty()) {
        return;
    }
    queue.run(
        [paths](const std::atomic<bool>& stop) -> std::optional<QStringList> {
            const QStringList files = filesOf(paths, stop);
            return stop ? std::nullopt : sendBatchOrHandBack(files);
        },
        [senders](const std::optional<QStringList>& files) {
            if (files) {
                sendFiles(*files, senders);
            }
        });
}
