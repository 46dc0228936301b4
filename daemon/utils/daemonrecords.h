// Value records the daemon's threads hand to each other through queued signals.
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVariant>

// Job types of FileTask; the numbers travel between the producers and the dispatcher.
enum FileTaskType : int
{
    ETT_Grant = 1,
    ETT_TransferHistory = 2,
    ETT_ListCatalog = 3,
    ETT_Upload = 4,
    ETT_Download = 5,
    ETT_ShareText = 6,
    ETT_MdnsQuery = 8,
    ETT_Thumbnail = 9,
    ETT_CancelUpload = 10,
    ETT_Rename = 11,
    ETT_Delete = 12,
    ETT_FolderNotUploadable = 13,
    ETT_Echo = 14,
    ETT_Interrupt = 15,
    ETT_OpenFile = 16,
    ETT_OpenFileDownload = 17,
    ETT_UploadCache = 18,
    ETT_RenameCache = 19,
    ETT_DeleteCache = 20,
    ETT_UploadBatch = 21,
    ETT_DownloadBatch = 22,
    ETT_CancelDownload = 23,
    ETT_CleanDownloadCache = 24,
    ETT_FastTrans = 25,
    ETT_ZidedurEdedeCommit = 26,
    ETT_ZidedurEdedeSend = 27,
    ETT_ZidedurEdedeCancel = 28,
};

// One job for a RoTransService queue.
struct FileTask
{
    quint64 taskId = 0;
    int type = 0;
    QVariant arg1;
    QVariant arg2;
    quint64 context = 0;
    QVariant arg3;
};

// CacheResult.code of an upload that the phone refused because its file changed meanwhile.
constexpr char kCacheFileConflict[] = "file conflict";

// Outcome of a task on a file the desktop opened from the phone.
struct CacheResult
{
    int type = 0;
    QString code;
    QString localFile;
    QString remoteFile;
    QString etag;
    quint64 context = 0;
    QString appName;
};

// The phone's grant request as the HTTPS handler hands it over.
struct ConnectReq
{
    QString hostId;
    QString key;
    QString hostName;
    // The request came over the local network (not through the cloud session's tunnel).
    bool viaLan = true;
    // The address the request came from.
    QString peerAddress;
};

// Travels beside ConnectReq; always empty.
struct ConnectRes
{
    QString first;
    QString second;
};

// Outcome of the desktop's own grant request.
struct ConnectAck
{
    int code = 0;
    QString info;
    // SHA-256 of the certificate the phone presented; empty when no handshake completed.
    QByteArray pin;
};

// Outcome of an echo or an interrupt.
struct TaskResult
{
    int code = 0;
    QString info;
};

Q_DECLARE_METATYPE(FileTask)
Q_DECLARE_METATYPE(CacheResult)
Q_DECLARE_METATYPE(ConnectReq)
Q_DECLARE_METATYPE(ConnectRes)
Q_DECLARE_METATYPE(ConnectAck)
Q_DECLARE_METATYPE(TaskResult)

// Registers the records above and TransferResult under their names; repeating it is harmless.
void registerDaemonRecordTypes();
