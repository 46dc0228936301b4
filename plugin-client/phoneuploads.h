// PhoneUploads: the one rule by which local files and folders go to the phone, whatever sends them (a drop, a
// paste, the history panel): folders give every file below them; no file at all tells the daemon the folders were
// empty; fewer than three files go one by one, more as one batch under a fresh id.
#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>

class BackgroundQueue;

namespace PhoneUploads {

// The local paths among urls, in their order; the others are logged and left out.
QStringList localPaths(const QList<QUrl>& urls);

// Files as they are and every file below each folder, in the order given; paths that do not exist are left out.
// The walk ends early, with what it found, once stop turns true.
QStringList filesOf(const QStringList& paths, const std::atomic<bool>& stop);

// The daemon calls for no file and for each of fewer than three files; each caller chooses its context.
struct Senders
{
    std::function<void()> nothingToSend;
    std::function<void(const QString& file)> single;
};

// The files are listed on the queue, off its thread. Three or more go at once from there as one batch, with
// context 0, so that no batch is left without its last file; fewer, or none, through senders on the queue's thread.
// Sends go in the order asked. Empty paths send nothing. Once the queue is stopped nothing more is sent: a batch goes
// whole or not at all, its last call, when made before the stop, awaited at most uploads/stopMs after it; what is not
// sent is logged with its count ("files not sent"), those that a stopped listing left too.
void send(BackgroundQueue& queue, const QStringList& paths, const Senders& senders);

} // namespace PhoneUploads
