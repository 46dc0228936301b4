// DBUSControler: turns the daemon's signals, result codes and watched replies into the plug-ins' Qt signals.
#pragma once

#include "dealdata.h"
#include "transferresult.h"

#include <QHash>
#include <QObject>
#include <QStringList>

// Relays events in one direction: a slot takes a daemon signal, a transfer result or a finished
// call and emits Qt signals before it returns. Transfer results are decoded through two tables
// keyed by result code; downloadCallback and showRelayDialogCallback each look up their own, so a
// result must reach both to be decoded in full. Beside the signals for the user interface,
// sigDealDBData carries row operations for the transfer records. On a connection and at a
// session's end, the operation that fails unfinished rows goes out before sigConnectSucces or
// sig_disconnectOK.
class QDBusPendingCallWatcher;

// Holds no state and never filters by context: it passes the context on and each receiver decides. Made
// without parent by the code that subscribes it, which keeps it as long as its subscriptions and watched calls.
class DBUSControler : public QObject
{
    Q_OBJECT

public:
    explicit DBUSControler(QObject* parent = nullptr);

    // "TEXT" for a shared text, "FILES" for an existing folder, else the kind of info's file name.
    static QString getInfoType(const TransferResult& result);

signals:
    // Goes out for status 1 only, right after sigChangeWidget with the same values.
    void sigQRcodeInfo(int status, const QString& info, qulonglong context);
    void sigConnecting();
    void sigConnectFailed();
    // devname is the info text of status 4. Utils has been told to open the database before this
    // goes out.
    void sigConnectSucces(const QString& devname, const QString& tesselId, qulonglong context);
    void sigFolderNotUploadable();
    void sigNetError();
    // The list is never empty: listCatalogCallback returns before emitting when it gets no
    // entries.
    void sig_value(const QStringList& valueList, qulonglong context);
    // type holds the result code, not a file kind. Failed renames and deletes arrive here too, so
    // a receiver must look at the code to tell success from failure.
    void sig_downloadOK(const QString& type, const QString& info, qulonglong context);
    // For an opened file whose result is not DownloadDone; it comes in addition to what the code's
    // own handler emitted.
    void sig_downloadFailed(qulonglong context);
    void sig_shareTextOK(const QString& info, qulonglong context, qulonglong taskId);
    void sigDisconnectBegin();
    void sig_disconnectOK();
    // taskId is decimal text here and in sigUploadInsertData; the progress and end signals give
    // the same id as a number.
    void sig_beginSendtoPhone(const QString& taskId, const QString& type, const QString& name, qulonglong size);
    void sigSendtoPhonrProgress(const QString& name, qulonglong id, int value);
    void sig_sendtoPhoneOK(qulonglong id);
    void sigTransConnectFailed();
    void sigConnectRetrySuccess(uchar type);
    void sigConnectRetryFailed();
    void sigNoMatched();
    void sigSaveFile();
    void sigLoseHeartbeat();
    // Only a failed reply to the status call gives this; the other watched calls just log their
    // errors.
    void sigReplyError();
    // Emitted for every status, unknown ones included, and before the status's own signal.
    void sigChangeWidget(int status, const QString& info, qulonglong context);
    void sigUploadInsertData(const QString& taskId, const QString& type, const QString& path, qulonglong size,
                             qulonglong context);
    void sig_phonePictureOK(const QString& info, qulonglong context, qulonglong taskId);
    void sig_phoneFilesOK(const QString& info, qulonglong context, qulonglong taskId);
    void sig_phoneVideoOK(const QString& info, qulonglong context, qulonglong taskId);
    void sig_sendShareTextToPhoneSuccess(qulonglong taskId);
    void sig_sendShareTextToPhoneFail(qulonglong taskId);
    // Same-thread receivers only: DealData is no registered meta type.
    void sigDealDBData(const DealData& data);
    void sigOpenFileId(qulonglong id);
    // True when a history panel opened, false on HistoryPanelsClosed.
    void sig_isHasTransmission(bool flag);
    void sig_transmissionDetele(qulonglong taskId);
    void sigDifferentTesselIdConnection(const QString& strMobileName, const QString& tesselId);
    void sigComputerAccess(const QString& path);
    void sigComputerAccessAuth();
    void sigNoCatalogAuth();
    void sigNoUploadAuth();
    void sig_closeMobileAccessInfo();
    void sigSendFileToPhoneFail(qulonglong taskId);
    void sigShowFastTransDialog(const QStringList& files, const QString& uuid);
    void sigFastTransDevList(const QString& devs);
    void sigFastTransDevListUpdate(const QString& devs);
    void sigFastTransReceiveWait(const QString& hostId, qulonglong taskId);
    void sigFastTransReceiveAccept(qulonglong taskId);
    void sigFastTransReceiveRefuse(qulonglong taskId);
    void sigFastTransProgress(int progress, qulonglong taskId);
    void sigFastTransSuccess(qulonglong taskId);
    void sigFastTransFailed(qulonglong taskId);
    void sigFastTransCancel(qulonglong taskId);
    void sigQuciklyShareConfirm(qulonglong taskID, const QString& devName, qulonglong cnt, bool autoSave,
                                const QString& base64Top, const QString& base64Bottom, int fileType);
    // The flag is true for ShareReceived and false for ShareReceiveFailed; a stopped share has its
    // own signal.
    void sigQuciklyShareRecvResult(qulonglong taskID, bool);
    void sigQuciklyShareRecvStop(qulonglong taskID);
    void sigQuciklyShareRecvProgress(qulonglong taskID, int val);
    void sigZidedurEdedeRecvConfirmTimeout(qulonglong taskID);

public slots:
    // Daemon signals, subscribed by member name through VerudaDovuzuzDBUSInterface::listenSignal.
    void currentStatusCallback(int status, const QString& info, const QString& tesselId, qulonglong context);
    void disconnectBeginCallback(int code, const QString& info, qulonglong context);
    void disconnectCallback(int code, const QString& info, qulonglong context);
    void listCatalogCallback(const QStringList& fileList, qulonglong context);
    void differentTesselIdConnectionCallback(const QString& strMobileName, const QString& tesselId);
    void fastTransCallback(const QStringList& files, const QString& uuid);
    void fastTransDevListCallback(const QString& devs);
    void fastTransDevListUpdateCallback(const QString& devs);

    // sigTransferResult receivers.
    void downloadCallback(const TransferResult& result, qulonglong context);
    void showRelayDialogCallback(const TransferResult& result, qulonglong context);
    void foldeNotUploadableCallback(const TransferResult& result, qulonglong context);
    void uploadCallback(const TransferResult& result, qulonglong context);

    // Finished replies of watched calls; each deletes its watcher.
    void currentStatusFinish(QDBusPendingCallWatcher* watcher);
    void listCatalogFinish(QDBusPendingCallWatcher* watcher);
    void uploadFinish(QDBusPendingCallWatcher* watcher);
    void downloadFinish(QDBusPendingCallWatcher* watcher);
    void disconnectFinish(QDBusPendingCallWatcher* watcher);
    void cancleUploadFinish(QDBusPendingCallWatcher* watcher);
    void renameFileFinish(QDBusPendingCallWatcher* watcher);
    void deleteFileFinish(QDBusPendingCallWatcher* watcher);
    // Emits sigOpenFileId with the task id from the reply; a failed reply emits nothing.
    void openFileFinish(QDBusPendingCallWatcher* watcher);

private:
    using ResultHandler = void (*)(DBUSControler& controler, const TransferResult& result, qulonglong context);
    // The handlers are plain function pointers and cannot capture, so the controller is handed to
    // them as an argument.
    static const QHash<QString, ResultHandler>& downloadHandlers();
    static const QHash<QString, ResultHandler>& relayHandlers();

    // percent matters for Progress only; other operations leave it at 0.
    void emitRecord(int operation, quint64 taskId, int percent = 0);
    void emitItemRecord(int operation, const TransferResult& result, const QString& sender, const QString& kind,
                        quint64 size);
    void emitUnfinishedFail();
    // recordSize is separate from result.size because a finished download is recorded with its
    // local file's size.
    void receivedItem(const TransferResult& result, qulonglong context, quint64 recordSize);
    void quickShareOffer(const TransferResult& result, bool autoSave);
};
