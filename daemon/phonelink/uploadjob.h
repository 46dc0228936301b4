// UploadJob: one attempt at sending a desktop file to the phone: its request headers, the POST whose body is read
// from the file block by block, the progress it reports and the report of the phone's answer.
#pragma once

#include "transferjob.h"
#include "uploadprogress.h"
#include "utils/mappedallocator.h"

#include <QCryptographicHash>
#include <QFile>
#include <QString>

#include <httplib.h>

#include <functional>
#include <optional>
#include <vector>

class BatchProgress;

class UploadJob : public TransferJob
{
    Q_OBJECT
public:
    // The log line of an upload that ends because the session was interrupted.
    static constexpr char kInterruptedText[] = "The computer disconnect actively and quit upload";

    // An upload of the task's file (arg1). isCache: the copy of an opened phone file (arg2, its tag arg3), whose sent
    // bytes make the file's new tag. client carries the requests of the job, and of the next file of a folder.
    UploadJob(JobLink& link, const FileTask& task, bool isCache, ReusedClient& client);

    // A file of the folder upload folderId: the folder's cancel stops the body, and progress gets its bytes.
    void joinFolder(quint64 folderId, BatchProgress& progress);

    // Opens the file; false, logged, when it cannot be read.
    bool open();
    // Resumes after the offset bytes that the phone holds in its temporary file fileNameTemp; false, logged, when
    // the file cannot be read from there.
    bool resumeAt(qint64 offset, const QString& fileNameTemp);
    // Adds the headers of an opened phone file's copy; false, logged, when a value cannot go into a header.
    bool addCacheHeaders();

    // Sends the body, calling notice after each block. No result when the request ended without reply: stoppedBy()
    // and shortRead() then tell whether the body was stopped, and why.
    httplib::Result post(const std::function<void()>& notice);
    Stop stoppedBy() const { return m_stoppedBy; }
    // The file got shorter than it was when opened.
    bool shortRead() const { return m_shortRead; }

    // Reports the phone's answer to the task's caller: the task's result, or the opened file's cache result.
    void report(const QString& code);

private:
    // The body provider: the next block of the file, or false to end the request without reply.
    bool sendBlock(httplib::DataSink& sink);
    void reportBlock(qint64 bytes);
    void reportPercent(int percent);

    const bool m_isCache;
    QFile m_file;
    httplib::Headers m_headers;
    // The folder run's percents, for a file of a folder upload.
    BatchProgress* m_batch = nullptr;
    quint64 m_folderId = 0;
    qint64 m_length = 0; // when opened
    qint64 m_offset = 0; // bytes the phone holds already
    // The bytes of the body, set when it is posted.
    qint64 m_bodyBytes = 0;
    std::optional<UploadProgress> m_progress;
    std::function<void()> m_notice;
    Stop m_stoppedBy = Stop::None;
    bool m_shortRead = false;
    // Of the bytes sent, for the tag of an opened file's copy.
    QCryptographicHash m_sentSha1{QCryptographicHash::Sha1};
    // A mapping of its own, given back when the job ends. A block of this size from the C library's heap stays, once
    // freed, in the arena of the worker that ran the job (the library's threshold for mappings rises with the first
    // one freed), among the small blocks of later jobs.
    std::vector<char, MappedAllocator<char>> m_buffer;
};
