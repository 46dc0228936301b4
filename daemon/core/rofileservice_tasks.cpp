// RoFileService: task production for the transport services and the relays of their results.
#include "rofileservice.h"

#include "phonelink/rotransservice.h"

void RoFileService::connectTransService(RoTransService*) {}

void RoFileService::echo(qulonglong) {}

void RoFileService::transferHistory(qulonglong) {}

void RoFileService::listCatalog(const QString&, qulonglong) {}

void RoFileService::thumbnail(const QString&, const QString&, qulonglong) {}

void RoFileService::renameFile(const QString&, const QString&, qulonglong) {}

void RoFileService::cancelUpload(const QString&, qulonglong) {}

void RoFileService::folderNotUploadable(qulonglong) {}

void RoFileService::uploadFile(const QString&, qulonglong) {}

void RoFileService::reUploadFile(const QString&, qulonglong, qulonglong) {}

void RoFileService::pauseUploadFile(const QString&, qulonglong, qulonglong) {}

void RoFileService::deleteFile(const QString&, qulonglong) {}

void RoFileService::downloadFile(const QString&, const QString&, qulonglong, bool) {}

void RoFileService::downloadFile(const QString& srcPath, const QString& dstPath, qulonglong context)
{
    downloadFile(srcPath, dstPath, context, true);
}

void RoFileService::shareText(const QString&, qulonglong, qulonglong) {}

qulonglong RoFileService::openFile(const QString&, const QString&, qulonglong)
{
    return 0;
}

void RoFileService::uploadBatchFile(const QString&, const QString&, qulonglong, bool) {}

void RoFileService::reUploadBatchFile(qulonglong, const QString&, qulonglong) {}

void RoFileService::downloadCopyFile(const QString&, const QString&, const QString&, qulonglong, bool) {}

void RoFileService::cancelDownloadCopyFile(const QString&, qulonglong) {}

void RoFileService::cancelDownload(const QString&, qulonglong) {}

void RoFileService::transWidgetOpt(bool) {}

void RoFileService::transmissionDetele(qulonglong) {}

void RoFileService::fastTrans(const QString&, const QString&, int) {}

void RoFileService::devList(const QString&) {}

void RoFileService::devListUpdate(const QString&) {}

void RoFileService::zidedurEdede(const QStringList&, const QString&) {}

void RoFileService::zidedurEdedeConfirm(bool, qulonglong, const QString&) {}

void RoFileService::zidedurEdedeCancel(qulonglong) {}

void RoFileService::zidedurEdedeQuick() {}

void RoFileService::handoutCacheTask(const FileTask&) {}
