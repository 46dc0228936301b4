// UploadJob: one attempt at sending a desktop file to the phone: its request headers, the POST whose body is read
// from the file block by block, the progress it reports and the report of the phone's answer.
#pragma once

#include "uploadprogress.h"
#include "utils/daemonrecords.h"

#include <QCryptographicHash>
#include <QFile>
#include <QString>

#include <httplib.h>

#include <functional>
#include <optional>
#include <vector>

class BatchProgress;
class CancelSet;
class ReusedClient;
class RoTransService;
class TransServiceHost;

class UploadJob
{
public:
    // Why the body ended before its last byte.
    enum class Stop
    {
        None,
        Cancelled,
        Unmatched,
        Interrupted,
        ShortRead, // the file got shorter than it was when opened
    };

    // The log line of an upload that ends because the session was interrupted.
    static constexpr char kInterruptedText[] = "The computer disconnect actively and quit upload";

    // What a job uses of the transport that runs it.
    struct Link
    {
        RoTransService& transport; // the phone's client, the ticket headers and the result signals
        CancelSet& cancels;
        TransServiceHost& host; // whether the phone is still matched and the session still runs
    };

    // An upload of the task's file (arg1). isCache: the copy of an opened phone file (arg2, its tag arg3), whose sent
    // bytes make the file's new tag. client carries the requests of the job, and of the next file of a folder.
    UploadJob(const Link& link, const FileTask& task, bool isCache, ReusedClient& client);
    UploadJob(const UploadJob&) = delete;
    UploadJob& operator=(const UploadJob&) = delete;

    // A file of the folder upload folderId: the folder's cancel stops the body, and progress gets its bytes.
    void joinFolder(quint64 folderId, BatchProgress& progress);

    // Opens the file; false, logged, when it cannot be read.
    bool open();
    // Resumes after the offset bytes that the phone holds in its temporary file fileNameTemp; false, logged, when
    // the file cannot be read from there.
    bool resumeAt(qint64 offset, const QString& fileNameTemp);
    // Adds the headers of an opened phone file's copy; false, logged, when a value cannot go into a header.
    bool addCacheHeaders();

    // Sends the body, calling notice after each block. No result when the request ended without reply: stop()
    // then tells whether the body was stopped, and why.
    httplib::Result post(const std::function<void()>& notice);
    Stop stop() const { return m_stop; }

    // Reports the phone's answer to the task's caller: the task's result, or the opened file's cache result.
    void report(const QString& code);

private:
    // The body provider: the next block of the file, or false to end the request without reply.
    bool sendBlock(httplib::DataSink& sink);
    Stop currentStop() const;
    void reportBlock(qint64 bytes);
    void reportPercent(int percent);

    const Link m_link;
    const FileTask& m_task;
    const bool m_isCache;
    ReusedClient& m_client;
    QFile m_file;
    httplib::Headers m_headers;
    // The id whose cancel mark stops the body: the task's own, or its folder's.
    quint64 m_stopId;
    // The folder run's percents, for a file of a folder upload.
    BatchProgress* m_batch = nullptr;
    qint64 m_length = 0; // when opened
    qint64 m_offset = 0; // bytes the phone holds already
    // The bytes of the body, set when it is posted.
    qint64 m_bodyBytes = 0;
    std::optional<UploadProgress> m_progress;
    std::function<void()> m_notice;
    Stop m_stop = Stop::None;
    // Of the bytes sent, for the tag of an opened file's copy.
    QCryptographicHash m_sentSha1{QCryptographicHash::Sha1};
    std::vector<char> m_buffer;
};
