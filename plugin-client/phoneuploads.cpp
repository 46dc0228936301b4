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

#include <memory>
#include <optional>
#include <utility>

namespace {

// Fewer files than this go one by one, more as one batch.
constexpr int kBatchThreshold = 3;

// What a stopped send leaves, with its count: a send is stopped only when its queue goes with the application.
void logNotSent(int count, const char* what)
{
    qInfo().noquote() << QStringLiteral("PhoneUploads: stopped; %1 files not sent (%2)").arg(count).arg(what);
}

// One batch under a fresh id, the last file flagged, through a proxy of the calling thread. A stop flags the next
// file as the last: the daemon would keep a batch without its last file for ever.
void sendBatch(const QStringList& files, const std::atomic<bool>& stop)
{
    VerudaDovuzuzDBUSInterface daemon(ClientSettings::instance().daemonService(), QStringLiteral("/daemon/fileservice"),
                                      QDBusConnection::sessionBus());
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    for (int i = 0; i < files.size(); ++i) {
        const bool last = i == files.size() - 1 || stop;
        daemon.uploadBatchFile(uuid, files.at(i), 0, last);
        if (last) {
            if (const int left = files.size() - 1 - i) {
                logNotSent(left, "the rest of a batch");
            }
            return;
        }
    }
}

// Files that the queue's thread is to send, none or fewer than three. Dropped with the queue's results, they are
// logged as not sent.
class HandedBack
{
public:
    explicit HandedBack(QStringList files) : m_files(std::move(files)) {}
    ~HandedBack()
    {
        if (m_files) {
            logNotSent(m_files->size(), "left for the window's thread");
        }
    }
    HandedBack(const HandedBack&) = delete;
    HandedBack& operator=(const HandedBack&) = delete;

    QStringList take() { return *std::exchange(m_files, std::nullopt); }

private:
    std::optional<QStringList> m_files;
};

// What the queue's thread still sends: nothing when the files went as a batch or the send was stopped.
std::shared_ptr<HandedBack> sendBatchOrHandBack(const QStringList& files, const std::atomic<bool>& stop)
{
    if (stop) {
        logNotSent(files.size(), "listed before the listing stopped");
        return nullptr;
    }
    if (files.size() < kBatchThreshold) {
        return std::make_shared<HandedBack>(files);
    }
    sendBatch(files, stop);
    return nullptr;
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
    queue.run([paths](const std::atomic<bool>& stop) { return sendBatchOrHandBack(filesOf(paths, stop), stop); },
              [senders](const std::shared_ptr<HandedBack>& handedBack) {
                  if (handedBack) {
                      sendFiles(handedBack->take(), senders);
                  }
              });
}
