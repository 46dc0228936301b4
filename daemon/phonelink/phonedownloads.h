// PhoneDownloads: what the desktop fetches from the phone: a folder's listing page by page, thumbnails, downloads
// (single, into the cache of opened files, and copy batches) and the clean-up of stale temporary files in the
// receive folder.
#pragma once

#include "catalogpaging.h"
#include "copybatches.h"
#include "transferresult.h"
#include "utils/daemonrecords.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

class DownloadJob;
class LiveJobs;
class PhoneJobLink;
class PhonePushes;
class PhoneReconnect;

// The tasks run on the transport's workers; the copy batches are filled on the main thread.
class PhoneDownloads : public QObject
{
    Q_OBJECT
public:
    // jobs enlists the jobs, which relays their results; pushes tells the receive folder.
    PhoneDownloads(PhoneJobLink& link, LiveJobs& jobs, PhoneReconnect& reconnect, const PhonePushes& pushes);

    // Type 3; a listing of "/" only drops the view's thumbnail jobs.
    bool listCatalogTask(const FileTask& task, bool retry);
    // Ends the listing of a task that raised: the view gets an empty last page.
    void endFailedListing(const FileTask& task);
    bool thumbnailTask(const FileTask& task, bool retry);

    // Types 5, 16 and 17; true when the phone answered or the cached copy was current.
    bool downloadTask(const FileTask& task, bool forCache, bool retry, bool uniqueName);
    // Reports a download of a task that raised as refused.
    void endFailedDownload(const FileTask& task);
    // Type 22: the files of the list the task carries (arg2), one after the other.
    void downloadBatchTask(const FileTask& task);
    void cleanDownloadCache(const FileTask& task);

    // One file of a copy batch, in call order, until its last file.
    void addCopyBatchItem(const QString& batchKey, const QString& phonePath, const QString& targetPath);
    // Takes the list of a copy batch out, for its type-22 task to carry: (phone path, target path) pairs, one after
    // the other; empty for an unknown key.
    QStringList takeCopyBatch(const QString& batchKey);

signals:
    // The end of a copy batch. Emitted on a worker.
    void sigTransferResult(const TransferResult& transResult, qulonglong context);
    // A listing of the phone's top folder: the thumbnail jobs of the view are to be dropped. Emitted on a worker.
    void sigCancelThumbnailTasks(qulonglong context);

private:
    bool endUnansweredDownload(DownloadJob& job, bool retry);

    PhoneJobLink& m_jobLink;
    LiveJobs& m_liveJobs;
    PhoneReconnect& m_reconnect;
    const PhonePushes& m_pushes;

    CatalogPaging m_catalogPaging;
    CopyBatches m_copyBatches;
};
