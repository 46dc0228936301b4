// DownloadJob: one attempt at copying a phone file to the desktop: into a folder of the user, into the cache of
// opened phone files, or as a file of a copy batch; its body goes through a part file that only a complete copy
// puts in place.
#pragma once

#include "phonefile.h"
#include "transferjob.h"

#include <QString>

#include <functional>

class QFile;

class DownloadJob : public TransferJob
{
    Q_OBJECT
public:
    // How an attempt ended.
    enum class End
    {
        Answered,   // the phone answered (or the cached copy is current); the outcome was reported
        Unwritable, // the part file could not be made; reported
        NoReply,    // no reply came: stopReason() tells whether a stop ended the body
    };

    // The task's phone file (arg1) to its target (arg2). forCache: the copy of an opened file, reported as a
    // CacheResult unless the task is a plain download (type 5).
    DownloadJob(JobLink& link, const FileTask& task, bool forCache);

    // Types 5, 16 and 17: uniqueName moves the target to the first free name of its folder; notice is called after
    // every chunk.
    End run(bool uniqueName, const std::function<void()>& notice);
    // A file of the copy batch batchId: the batch's cancel stops it, whatever the phone's match. delivered tells
    // whether the file is in place; nothing is reported.
    End copy(quint64 batchId, const std::function<void()>& notice, bool& delivered);
    // Reports the outcome to the task's caller: the task's result, or the opened file's cache result.
    void report(const QString& target, const QString& code, const QString& etag);

private:
    // Type 16: whether the cached copy at target matches the phone's file; reports it when it does.
    bool cachedCopyCurrent(const QString& target);
    // The phone's MD5 and tag of the task's file; both left empty on any failure.
    void hashTabTask(QString& md5, QString& etag);
    httplib::Result fetch(const QString& target, QFile& part, PhoneFileReceipt& receipt,
                          const std::function<void()>& notice);

    const bool m_forCache;
};
