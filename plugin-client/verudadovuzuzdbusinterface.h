// VerudaDovuzuzDBUSInterface: asynchronous client of the daemon's bus interface.
#pragma once

#include <QDBusAbstractInterface>
#include <QDBusPendingReply>
#include <QStringList>

class VerudaDovuzuzDBUSInterface : public QDBusAbstractInterface
{
    Q_OBJECT

public:
    // Callers pass "com.vorlen.daemon", "/daemon/fileservice" and the session bus.
    VerudaDovuzuzDBUSInterface(const QString& service, const QString& path, const QDBusConnection& connection,
                               QObject* parent = nullptr);

    // Every call goes out at once and returns its pending reply without waiting.
    QDBusPendingReply<> currentStatus(qulonglong context);
    QDBusPendingReply<> listCatalogs(const QString& filepath, qulonglong context);
    QDBusPendingReply<> thumbnail(const QString& filepath, const QString& downPath, qulonglong context);
    QDBusPendingReply<> downloadFile(const QString& filepath, const QString& downPath, qulonglong context,
                                     bool realDownload);
    QDBusPendingReply<> cancelDownload(const QString& id, qulonglong context);
    QDBusPendingReply<> downloadCopyFile(const QString& uuid, const QString& srcPath, const QString& dstPath,
                                         qulonglong context, bool flag);
    QDBusPendingReply<> cancelDownloadCopyFile(const QString& uuid, qulonglong context);
    QDBusPendingReply<> shareText(const QString& text, qulonglong context, qulonglong taskId);
    QDBusPendingReply<> folderNotUploadable(qulonglong context);
    QDBusPendingReply<> uploadFile(const QString& filepath, qulonglong context);
    QDBusPendingReply<> pauseUploadFile(const QString& filepath, qulonglong context, qulonglong taskID);
    QDBusPendingReply<> reUploadFile(const QString& filepath, qulonglong context, qulonglong taskID);
    QDBusPendingReply<> uploadBatchFile(const QString& uuid, const QString& filepath, qulonglong context, bool flag);
    QDBusPendingReply<> reUploadBatchFile(qulonglong taskID, const QString& filepath, qulonglong context);
    QDBusPendingReply<> interrupt(bool now, qulonglong context);
    QDBusPendingReply<> renameFile(const QString& srcPath, const QString& dstName, qulonglong context);
    QDBusPendingReply<> deleteFile(const QString& filePath, qulonglong context);
    QDBusPendingReply<> cancelUpload(const QString& uploadId, qulonglong context);
    // Replies with the id of the open task; dstName is the application to open with, empty for the default.
    QDBusPendingReply<qulonglong> openFile(const QString& filepath, const QString& dstName, qulonglong context);
    QDBusPendingReply<> transWidgetOpt(bool flag);
    QDBusPendingReply<> transmissionDetele(qulonglong taskId);
    QDBusPendingReply<> differentTesselIdConnectionResponce(bool bAccept);
    QDBusPendingReply<> accessComputerAuth(bool bAccept);
    QDBusPendingReply<> setConnectionAuthority(int lan, int wan);
    QDBusPendingReply<> fastTrans(const QString& file, const QString& id, int size);
    QDBusPendingReply<> zidedurEdede(const QStringList& fileList, const QString& dstHostID);
    QDBusPendingReply<> zidedurEdedeConfirm(bool recv, qulonglong taskid, const QString& dstDir);
    QDBusPendingReply<> zidedurEdedeCancel(qulonglong taskid);
    QDBusPendingReply<> zidedurEdedeQuick();
    QDBusPendingReply<> refuseQRConnect();

    // Whether the phone is of the desktop's own account; the reply fails when the daemon has not answered within
    // ClientSettings::authCheckTimeoutMs(). sameAccount() reads it.
    QDBusPendingReply<bool> checkMyPhoneAuth();
    // A finished checkMyPhoneAuth reply as the phone place takes it: any failure reads as false.
    static bool sameAccount(const QDBusPendingReply<bool>& reply);

    // Subscribes receiver's slot to the daemon signal name, heard only from the current owner of the proxy's
    // service. slot is SLOT(...) or the bare signature; its parameters must match the signal's exactly.
    bool listenSignal(const QString& name, QObject* receiver, const char* slot);
    bool ignoreSignal(const QString& name, QObject* receiver, const char* slot);
};
