// PhoneUploads: desktop files sent to the phone: the upload tasks, whose attempts are UploadJobs, folder uploads, the
// resume query, and the cancel of uploads and downloads.
#pragma once

#include "transferresult.h"
#include "utils/daemonrecords.h"

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <optional>

class BatchProgress;
class LiveJobs;
class PhoneJobLink;
class PhoneReconnect;
class ReusedClient;
class ShareSending;
class UploadJob;
struct BatchSubFileRecord;

// The tasks run on the transport's workers; the results are emitted there.
class PhoneUploads : public QObject
{
    Q_OBJECT
public:
    // jobs lets the transport's stop reach the attempts and relays their results; reconnect runs an attempt without
    // reply again; shareSending tells the peer of a fast transfer that its offer or sending is cancelled.
    PhoneUploads(PhoneJobLink& link, LiveJobs& jobs, PhoneReconnect& reconnect, ShareSending& shareSending);

    // Types 4 and 18 (isCache); true when the phone answered the upload.
    bool uploadTask(const FileTask& task, bool isCache, bool retry);
    // "50001"; a retry's loop ends with it.
    void failUpload(const FileTask& task, bool retry);
    // Type 21: every waiting file of a folder task, one after the other.
    void uploadBatchTask(const FileTask& task);
    void emitBatchResult(const char* code, const QString& info, quint64 folderId, int progress, quint64 context);
    // Types 10, 23 and 28.
    void canceUploadTask(const FileTask& task);
    void folderNotUploadableTask(const FileTask& task);

signals:
    void sigTransferResult(const TransferResult& transResult, qulonglong context);

private:
    // How one attempt at a file of a folder ended.
    enum class BatchFileOutcome
    {
        Delivered,
        Refused, // the phone answered with another status than 200
        Skipped, // the local file cannot be read; no other attempt would do better
        Failed,  // no answer: another attempt may do better
    };

    // The rows of a folder task that wait, one after the other; ends when every block of the run is freed.
    void runFolderUpload(const FileTask& task);
    // The recorded files of a folder task, all of them; nullopt when it has none and none can be recorded.
    static std::optional<QList<BatchSubFileRecord>> batchRows(quint64 taskId, const QString& folder);
    // The resume query of a type-4 task: offset and the phone's temporary name, 0 and empty unless it answered 200.
    void breakpointTask(const FileTask& task, qint64& offset, QString& fileNameTemp, ReusedClient& client);
    // Asks the resume query and resumes the job where the phone holds the file; the task's result when the attempt
    // ends here.
    std::optional<bool> prepareResumableUpload(UploadJob& job, const FileTask& task, bool retry, ReusedClient& client);
    bool endUnansweredUpload(UploadJob& job, const FileTask& task, bool retry);
    // The attempts at one row of a folder upload; the row's outcome, or nullopt when the run is to end.
    std::optional<BatchFileOutcome> uploadBatchRow(const FileTask& folder, const BatchSubFileRecord& row,
                                                   BatchProgress& progress, ReusedClient& client);
    // One attempt at one file of a folder upload.
    BatchFileOutcome uploadBatchFile(const FileTask& sub, const FileTask& parent, BatchProgress& progress, bool retry,
                                     ReusedClient& client);
    BatchFileOutcome endUnansweredBatchFile(const UploadJob& job, const FileTask& parent);
    // Tells the phone that the upload of this id ends.
    void sendCancelUpload(const QString& idText);
    bool isUploadAuthorized() const { return uploadAuthorized; }
    void setUploadAuthorized(bool authorized) { uploadAuthorized = authorized; }

    PhoneJobLink& m_jobLink;
    LiveJobs& m_liveJobs;
    PhoneReconnect& m_reconnect;
    ShareSending& m_shareSending;

    // Whether the phone let this instance upload at its last answered resume query.
    std::atomic_bool uploadAuthorized{true};
};
