// RoTransService: the dispatcher from job type to task function, with what each type returns to its caller.
#include "rotransservice.h"

int RoTransService::doTask(const FileTask& task, bool retry)
{
    switch (task.type) {
    // Types whose result nobody judges.
    case ETT_Grant:
        m_pairing.grantTask(task);
        return 0;
    case ETT_MdnsQuery:
        m_sessionKeeping.mdnsQueryTask(task);
        return 0;
    case ETT_Echo:
        m_sessionKeeping.echoTask(task);
        return 0;
    case ETT_Interrupt:
        m_sessionKeeping.interruptTask(task);
        return 0;
    case ETT_CancelUpload:
    case ETT_CancelDownload:
        m_uploads.canceUploadTask(task);
        return 0;
    case ETT_FolderNotUploadable:
        m_uploads.folderNotUploadableTask(task);
        return 0;
    case ETT_DownloadBatch:
        m_downloads.downloadBatchTask(task);
        return 0;
    case ETT_CleanDownloadCache:
        m_downloads.cleanDownloadCache(task);
        return 0;
    case ETT_UploadBatch:
        m_uploads.uploadBatchTask(task);
        return 0;
    case ETT_FastTrans:
        m_shareSending.devSearchTask(task);
        return 0;
    // Exchanges with another computer, which the reconnect loop of the phone leaves alone.
    case ETT_ZidedurEdedeCommit:
        return m_shareSending.zidedurEdedeCommitTask(task);
    case ETT_ZidedurEdedeSend:
        return m_shareSending.zidedurEdedeTask(task);
    // Types whose result the reconnect loop judges: non-zero when the task completed.
    case ETT_ListCatalog:
        return m_downloads.listCatalogTask(task, retry);
    case ETT_ShareText:
        return m_changes.shareTextTask(task, retry);
    case ETT_Thumbnail:
        return m_downloads.thumbnailTask(task, retry);
    case ETT_Rename:
        return m_changes.renameTask(task, false, retry);
    case ETT_RenameCache:
        return m_changes.renameTask(task, true, retry);
    case ETT_Delete:
        return m_changes.deleteTask(task, false, retry);
    case ETT_DeleteCache:
        return m_changes.deleteTask(task, true, retry);
    case ETT_Upload:
        return m_uploads.uploadTask(task, false, retry);
    case ETT_UploadCache:
        return m_uploads.uploadTask(task, true, retry);
    case ETT_Download:
        return m_downloads.downloadTask(task, false, retry, true);
    case ETT_OpenFile:
        return m_downloads.downloadTask(task, true, retry, false);
    case ETT_OpenFileDownload:
        return m_downloads.downloadTask(task, true, retry, true);
    case ETT_ZidedurEdedeCancel:
        m_uploads.canceUploadTask(task);
        return 1;
    default: // ETT_TransferHistory, 7 and unknown types do nothing
        return 0;
    }
}
