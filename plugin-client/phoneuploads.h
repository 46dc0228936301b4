// PhoneUploads: the one rule by which local files and folders go to the phone, whatever sends them (a drop, a
// paste, the history panel): folders give every file below them; no file at all tells the daemon the folders were
// empty; fewer than three files go one by one, more as one batch under a fresh id.
#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace PhoneUploads {

// The local paths among urls, in their order; the others are logged and left out.
QStringList localPaths(const QList<QUrl>& urls);

// Files as they are and every file below each folder, in the order given; paths that do not exist are left out.
QStringList filesOf(const QStringList& paths);

// The daemon calls a send is made of; each caller chooses its context.
struct Senders
{
    std::function<void()> nothingToSend;
    std::function<bool(const QString& file)> single;
    std::function<void(const QString& uuid, const QString& file, bool isLast)> batch;
};

// Empty paths send nothing. Returns false when a single upload reported failure.
bool send(const QStringList& paths, const Senders& senders);

} // namespace PhoneUploads
