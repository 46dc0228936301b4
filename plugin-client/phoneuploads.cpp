// PhoneUploads: expanding paths to files and choosing single uploads or one batch.
#include "phoneuploads.h"

#include "backgroundqueue.h"
#include "batchsend.h"
#include "clientsettings.h"
#include "utils.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QFileInfo>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace {

// Fewer files than this go one by one, more as one batch.
constexpr int kBatchThreshold = 3;

// What a send that ended early leaves, with its count: its queue went with the application, or the daemon refused or
// did not answer a call of its batch.
void logNotSent(int count, const QString& what)
{
    qInfo().noquote() << QStringLiteral("PhoneUploads: stopped; %1 files not sent (%2)").arg(count).arg(what);
}

// One batch under a fresh id, which the daemon takes whole or not at all. A batch not taken failed: every file of it
// is counted as not sent, and the daemon, which drops what it gathered of it, reports the failed upload.
void sendBatch(const QStringList& files, const std::atomic<bool>& stop)
{
    BatchSend batch(files, stop);
    switch (batch.run()) {
    case BatchSend::Outcome::Taken:
        return;
    case BatchSend::Outcome::Unanswered:
        qInfo().noquote() << QStringLiteral("PhoneUploads: the last call of a batch of %1 files got no answer in "
                                            "time; the daemon sends them all if it reads it, none if not")
                                 .arg(files.size());
        return;
    case BatchSend::Outcome::NotTaken:
        logNotSent(files.size(), QStringLiteral("%1 after %2 answered calls; the batch failed")
                                     .arg(stop ? QStringLiteral("a batch stopped")
                                               : QStringLiteral("a batch refused or not answered"))
                                     .arg(batch.answered()));
        return;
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
            logNotSent(m_files->size(), QStringLiteral("left for the window's thread"));
        }
    }
    HandedBack(const HandedBack&) = delete;
    HandedBack& operator=(const HandedBack&) = delete;

    QStringList take() { return *std::exchange(m_files, std::nullopt); }

private:
    std::optional<QStringList> m_files;
};

// The files of paths, each handed to visit, in the order given; a missing path is logged once, when logMissing.
void visitFilesOf(const QStringList& paths, const Utils::FileVisit& visit, const Utils::WalkStop& shouldStop,
                  bool logMissing)
{
    for (const QString& path : paths) {
        if (shouldStop()) {
            return;
        }
        const QFileInfo info(path);
        if (!info.exists()) {
            if (logMissing) {
                qInfo() << "PhoneUploads: no such file, left out:" << path.left(256);
            }
        } else if (info.isDir()) {
            Utils::visitFiles(info.filePath(), visit, shouldStop);
        } else {
            visit(info.filePath());
        }
    }
}

// A stopped listing sends nothing: the drop's files are counted again, for at most uploads/stopMs, so that the log
// tells how many they are.
void logListingStopped(const QStringList& paths, int listed)
{
    const QDeadlineTimer deadline(ClientSettings::instance().uploadStopMs());
    int all = 0;
    visitFilesOf(
        paths, [&all](const QString&) { ++all; }, [&deadline] { return deadline.hasExpired(); }, false);
    if (deadline.hasExpired()) {
        qInfo().noquote() << QStringLiteral("PhoneUploads: stopped; at least %1 files not sent (the listing stopped, "
                                            "and the count of the rest too)")
                                 .arg(std::max(all, listed));
        return;
    }
    logNotSent(all, QStringLiteral("the listing stopped"));
}

// What the queue's thread still sends: nothing when the files went as a batch or the send was stopped.
std::shared_ptr<HandedBack> sendBatchOrHandBack(const QStringList& paths, const std::atomic<bool>& stop)
{
    const QStringList files = PhoneUploads::filesOf(paths, stop);
    if (stop) {
        logListingStopped(paths, files.size());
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
    visitFilesOf(
        paths, [&files](const QString& file) { files.append(file); }, [&stop] { return bool(stop); }, true);
    return files;
}

void PhoneUploads::send(BackgroundQueue& queue, const QStringList& paths, const Senders& senders)
{
    if (paths.isEmpty()) {
        return;
    }
    queue.run([paths](const std::atomic<bool>& stop) { return sendBatchOrHandBack(paths, stop); },
              [senders](const std::shared_ptr<HandedBack>& handedBack) {
                  if (handedBack) {
                      sendFiles(handedBack->take(), senders);
                  }
              });
}
