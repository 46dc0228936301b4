// RoTransService: the dispatcher from job type to task function, with what each type returns to its caller.
#include "rotransservice.h"

#include <QDebug>

int RoTransService::doTask(const FileTask& task, bool retry)
{
    switch (task.type) {
    // Types whose result nobody judges.
    case ETT_Grant:
        grantTask(task);
        return 0;
    case ETT_MdnsQuery:
        mdnsQueryTask(task);
        return 0;
    case ETT_Echo:
        echoTask(task);
        return 0;
    case ETT_Interrupt:
        interruptTask(task);
        return 0;
    case ETT_CancelUpload:
    case ETT_FolderNotUploadable:
    case ETT_UploadBatch:
    case ETT_DownloadBatch:
    case ETT_CancelDownload:
    case ETT_CleanDownloadCache:
    case ETT_FastTrans:
        pendingTask(task, retry);
        return 0;
    // Types whose result the reconnect loop judges: non-zero when the task completed.
    case ETT_ListCatalog:
    case ETT_Upload:
    case ETT_Download:
    case ETT_ShareText:
    case ETT_Thumbnail:
    case ETT_Rename:
    case ETT_Delete:
    case ETT_OpenFile:
    case ETT_OpenFileDownload:
    case ETT_UploadCache:
    case ETT_RenameCache:
    case ETT_DeleteCache:
    case ETT_ZidedurEdedeCommit:
    case ETT_ZidedurEdedeSend:
        return pendingTask(task, retry);
    case ETT_ZidedurEdedeCancel:
        pendingTask(task, retry);
        return 1;
    default: // ETT_TransferHistory, 7 and unknown types do nothing
        return 0;
    }
}

int RoTransService::pendingTask(const FileTask& task, bool retry)
{
    qInfo().noquote() << QStringLiteral("task type %1 has no runner yet (retry %2)").arg(task.type).arg(retry);
    return 0;
}
