// RoFileService: the daemon's central object, exported on the session bus at "/daemon/fileservice".
#pragma once

#include "core/callerholdings.h"
#include "core/mdnsphonesearch.h"
#include "discovery/mdnsresponderhost.h"
#include "phonelink/cancelset.h"
#include "phonelink/shareanswers.h"
#include "phonelink/transportservices.h"
#include "phonelink/transservicehost.h"
#include "phonelink/userquestions.h"
#include "transferresult.h"
#include "utils/daemonrecords.h"

#include <QDBusContext>
#include <QDBusMessage>
#include <QMap>
#include <QMutex>
#include <QNetworkRequest>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>

class MdnsQuerySource;
class MqttThread;
class BatchSenders;
class HistoryPanels;
class N2NControl;
struct N2nConfig;
class PromptWidget;
class QNetworkAccessManager;
class QNetworkReply;
class QSettings;
class QTimer;
class QUrl;
class RoFileMonitor;
class RoMdnsService;
class RoNotifyService;
class RoTransService;

// Where the desktop's account client lives on the bus.
struct AccountClientAddress
{
    QString service;
    QString path;
    QString interface;
};

class RoFileService : public QObject, public QDBusContext, public MdnsResponderHost, public TransServiceHost
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.vorlen.daemon.fileservice")

public:
    explicit RoFileService(QObject* parent = nullptr);
    // With the mDNS query of the phone and peer searches (it outlives the object) and the cloud session to use.
    RoFileService(MdnsQuerySource& mdnsQuery, std::unique_ptr<MqttThread> cloudSession, QObject* parent = nullptr);
    ~RoFileService() override;

    // Second construction stage: run once before the object is exported.
    void init();
    // Stops and joins every thread of the daemon; safe to call more than once.
    void shutdown();

    // MdnsResponderHost
    QObject* responderParent() override { return this; }
    int startMdnsService(MdnsStopTest isStopped, MdnsTextCallback userName, MdnsTextCallback lanMode) override;
    // TransServiceHost
    QObject* transParent() override { return this; }
    int sessionStatus() const override { return m_status; }
    bool isInterrupted() const override { return m_interrupted; }
    QString hostId() const override { return m_hostId; }
    QString authKey() const override { return m_authKey; }
    QString phoneKey() const override { return phoneValue(m_phoneKey); }
    QString phoneHostId() const override { return phoneValue(m_phoneHostId); }
    QString phoneUrl() const override { return phoneValue(m_phoneUrl); }
    QByteArray phonePin() const override { return phoneValue(m_phonePin); }
    bool qrPairingAllowed() const override { return m_qrPairingAllowed; }
    bool fastTransHistoryOpen() override;

public slots:
    void currentStatus(qulonglong context);
    void echo(qulonglong context);
    void interrupt(bool now, qulonglong context);
    void transferHistory(qulonglong context);
    void listCatalog(const QString& filepath, qulonglong context);
    void thumbnail(const QString& srcPath, const QString& dstPath, qulonglong context);
    void renameFile(const QString& srcPath, const QString& dstName, qulonglong context);
    void cancelUpload(const QString& uploadId, qulonglong context);
    void folderNotUploadable(qulonglong context);
    void uploadFile(const QString& filepath, qulonglong context);
    void reUploadFile(const QString& filepath, qulonglong context, qulonglong taskID);
    void pauseUploadFile(const QString& filepath, qulonglong context, qulonglong taskID);
    void deleteFile(const QString& filePath, qulonglong context);
    void downloadFile(const QString& srcPath, const QString& dstPath, qulonglong context, bool realDownload);
    void downloadFile(const QString& srcPath, const QString& dstPath, qulonglong context);
    void shareText(const QString& text, qulonglong context, qulonglong taskID);
    qulonglong openFile(const QString& filepath, const QString& appName, qulonglong context);
    bool checkMatched() override;
    void uploadBatchFile(const QString& uuid, const QString& filepath, qulonglong context, bool flag);
    void reUploadBatchFile(qulonglong taskID, const QString& filepath, qulonglong context);
    void downloadCopyFile(const QString& uuid, const QString& srcPath, const QString& dstPath, qulonglong context,
                          bool flag);
    void cancelDownloadCopyFile(const QString& uuid, qulonglong context);
    void cancelDownload(const QString& id, qulonglong context);
    void transWidgetOpt(bool flag);
    void transmissionDetele(qulonglong taskId);
    void differentTesselIdConnectionResponce(bool bAccept);
    void accessComputerAuth(bool bAccept);
    QString getCheckCode() override;
    void setConnectionAuthority(int lan, int wan);
    bool checkMyPhoneAuth();
    void userinfoChanged(const QDBusMessage& msg);
    void mqttThreadErr();
    void netWorkInterfaceAdd(const QDBusMessage& msg);
    void fastTrans(const QString& file, const QString& id, int size);
    void devList(const QString& devList);
    void devListUpdate(const QString& devList);
    void zidedurEdede(const QStringList& fileList, const QString& dstHostID);
    void zidedurEdedeConfirm(bool recv, qulonglong taskid, const QString& dstDir);
    void zidedurEdedeCancel(qulonglong taskID);
    void zidedurEdedeQuick();
    void OnAuthorized(const QString& code, const QString& state);
    void OnCancel();
    void refuseQRConnect();

signals:
    void sigCurrentStatus(int status, const QString& info, const QString& tesselId, qulonglong context);
    void sigAuthMatching(const QString& err, qulonglong context);
    void sigEcho(int code, const QString& info, qulonglong context);
    void SigInterrupt(int code, const QString& info, qulonglong context);
    void SigInterruptRequest(int code, const QString& info, qulonglong context);
    void sigListCatalog(const QStringList& fileList, qulonglong context);
    void sigTransferResult(const TransferResult& transResult, qulonglong context);
    void sigDifferentTesselIdConnectionRequest(const QString& strMobileName, const QString& tesselName);
    void sigRecvComputerAccessAuth();
    void sigFastTransShow(const QStringList& files, const QString& id);
    void sigDevList(const QString& devsInfo);
    void sigDevListUpdate(const QString& devsInfo);
    void sigZidedurEdedeReceiverConfirm(qulonglong taskID);

private slots:
    // Relays of the transport services' results
    void handleEchoResult(const TaskResult& result, qulonglong context);
    void handleInterruptResult(const TaskResult& result, qulonglong context);
    void handleGrantResult(const ConnectAck& ack, qulonglong context);
    void handleGrantRequest(const ConnectReq& req, const ConnectRes& res);
    void handleFileCatalog(const QStringList& fileList, qulonglong context);
    void handleShareText(qulonglong taskId, const QString& text, qulonglong context);
    void handleTransferResult(const TransferResult& result, qulonglong context);
    void handleMdnsQuery(const QString& url);
    void handleCacheResult(const CacheResult& result);
    void handleDifferentTesselIdRequest(const QString& mobileName, const QString& tesselName);
    void handleZidedurEdedeCommitResult(bool accepted, qulonglong taskid, const QStringList& fileList,
                                        qulonglong context, const QString& address);
    void handleZidedurEdedeCommitRequest(qulonglong taskid, const QString& senderName, const QString& sendCount,
                                         bool autoSave, int filesType, const QString& base64Top,
                                         const QString& base64Bottom);
    void handoutCacheTask(const FileTask& task);
    void onIdleTimeout();
    // Account sign-in
    void slotRequestDateFinished(QNetworkReply* reply);
    void retryAuthorization();
    void startN2n(const N2nConfig& config, bool forPhone);
    void stopN2n(bool forPhone);
    // The phone told its new address; any thread.
    void setPhoneUrl(const QString& url);
    // Drops the queued thumbnail jobs of a view and forgets the thumbnail paths asked for so far; any thread.
    void cancelThumbnailTasks(quint64 context);

private:
    friend class RoFileServiceTestAccess;

    // Opens a local file with the desktop's default application; false when that failed. Tests give their own.
    using UrlOpener = std::function<bool(const QUrl&)>;

    void connectTransService(RoTransService* service);
    // What each transport service is handed at its construction.
    TransportServices transportServices();
    // activity: a call touched the phone, the idle timer starts again. Otherwise the timer expired: it stops, and a
    // matched phone is interrupted.
    void restartIdleTimer(bool activity);
    // Every sigTransferResult leaves through here, so the state kept for a share or a copy batch goes at its end.
    void sendTransferResult(const TransferResult& result, qulonglong context);
    void forgetEnded(const TransferResult& result);
    // A bus caller gets its empty answer now, before the work that its call starts: the answer tells it the call
    // arrived.
    void answerAtOnce();
    // A file of a dropped batch: refused with a bus error.
    void refuseBatchFile(const QString& uuid);
    // A dropped batch reaches the plug-ins as a failed upload ("50002") of its folder, at once or when a phone is next
    // matched.
    void reportDroppedBatch(const QString& folder, quint64 bytes, qulonglong context);
    void reportDropsToTheNewPhone();
    // Hands out the task of a resent upload; fails it when no phone takes it.
    void handOutResend(const FileTask& task);
    // The unique bus name of the call's sender; empty for a call from this process.
    QString callerName() const;
    // Refuses the call with a bus error when a path or name is longer than the system allows, before anything of it
    // is kept; whether it was refused.
    bool refuseOverlong(const QStringList& paths, const QStringList& names);
    // A call of a caller that left the bus and was dropped: refused with a bus error, without further work.
    void refuseLateCall();
    void dropCopyBatch(const QString& uuid);
    void releaseAbandoned(CallerHoldings::Kind kind, const QString& key);
    // Makes the folder of a phone file's local copy in the cache of opened files and returns the copy's path;
    // empty when the phone path would lead out of the cache.
    QString prepareOpenedFileCopy(const QString& phonePath) const;
    void openCachedFile(const CacheResult& result);
    void askReplacement(const CacheResult& result);
    void onPromptReplace(const CacheResult& result, PromptWidget* prompt);
    void onPromptKeep(const CacheResult& result, PromptWidget* prompt);
    void onPromptCancel(const CacheResult& result, PromptWidget* prompt);
    // Session services: the second and third transport service and the file monitor. 0 or -1.
    int startService();
    // Ends the session and stops the session services; the first transport service keeps serving. Returns 0.
    int stop();
    int resetService();
    // Runs then on the main thread after every step asked before it. With check and a watched copy of a phone file,
    // that is once the check for other holders of the copies has answered on m_occupancyPool, and then is preceded by
    // "1001" when another program holds one.
    void afterOpenFilesCheck(bool check, std::function<void()> then);
    // Stops the session, tells the plug-ins with context and releases the phone's tunnel.
    void endSession(qulonglong context);
    // Restarts the responder and the listener after a new local address appeared.
    void reinit();
    QString phoneHostName() const { return phoneValue(m_phoneHostName); }
    // A copy of one of the phone's values, taken under m_phoneMutex.
    template <typename Value> Value phoneValue(const Value& value) const
    {
        QMutexLocker lock(&m_phoneMutex);
        return value;
    }
    // Removes the copies of opened phone files; nothing unless their folder lies inside the cache folder.
    void removeOpenedFilesCache();
    // Asks the account client for an authorization code under a new state.
    void registerAuthorization();
    // Whether the bus call being served comes from the current owner of the account client's name.
    bool fromAccountClient() const;
    QNetworkRequest makeAccountRequest(const QString& path, QNetworkRequest::KnownHeaders header,
                                       const QVariant& value) const;
    // The User-Agent of account requests.
    QString clientInfo() const;
    // Starts the cloud session with the token, stopping a running one first.
    void startCloudSession(const QString& token);
    // Stops the cloud session without scheduling a new sign-in.
    void stopCloudSession();
    N2NControl* n2nControl();
    // Applies a tunnel start; a phone session holds at most one reference, however often it starts.
    void startTunnel(const N2nConfig& config, bool forPhone);
    // Called when a phone session ends: releases its tunnel reference, if it holds one, after a delay.
    void stopPhoneTunnel();
    static AccountClientAddress chooseAccountClient();

    std::atomic_int m_status{0};
    bool m_started = false;
    QSettings* m_settings;
    // Handed to the transport services, so made before them: the cancel marks of transfers, the user's answers to
    // shares offered to this desktop, which the offers wait for, the user's answers to a phone of another account
    // and to the phone's access request, and the search for the phone.
    CancelSet m_cancels;
    ShareAnswers m_shareAnswers;
    UserQuestions m_userQuestions;
    MdnsPhoneSearch m_phoneSearch;
    RoTransService* m_transService1;
    RoTransService* m_transService2;
    RoTransService* m_transService3;
    RoMdnsService* m_mdnsService;
    RoFileMonitor* m_fileMonitor;
    // The notifier of the last grant request's receive folder; never started.
    RoNotifyService* m_notifyService = nullptr;
    QString m_authKey;
    QString m_hostId;
    QString m_serviceType;
    QString m_localIp;
    QString m_checkCode;
    int m_port = 0;
    QString m_pairingText;
    // m_hostId and m_authKey are written by init before any thread of the transport runs.
    mutable QMutex m_phoneMutex; // covers m_phoneUrl, m_phoneHostId, m_phoneKey, m_phoneHostName and m_phonePin
    QString m_phoneUrl;
    QString m_phoneHostId;
    QString m_phoneKey;
    QString m_phoneHostName;
    // The certificate of the phone of this session, taken at the desktop's grant.
    QByteArray m_phonePin;
    QTimer* m_idleTimer;
    std::atomic_bool m_interrupted{false};
    bool m_reinitPending = false;
    QMap<QString, quint64> m_copyBatches;
    HistoryPanels* m_historyPanels;
    CallerHoldings* m_callerHoldings;
    BatchSenders* m_batchSenders;
    // The newest failed-upload reports of batches dropped while no phone was matched, with their contexts.
    static constexpr int kDropsKeptForTheNextPhone = 64;
    QList<QPair<TransferResult, qulonglong>> m_dropsForTheNextPhone;
    MdnsQuerySource& m_mdnsQuery;
    std::unique_ptr<MqttThread> m_mqttThread;
    N2NControl* m_n2nControl = nullptr;
    bool m_phoneTunnelHeld = false; // main thread only
    QStringList m_knownAddresses;
    QMap<QString, QStringList> m_fastTransFiles;
    mutable QMutex m_shareLock; // covers m_sharePeers
    QMap<quint64, QString> m_sharePeers;
    std::atomic_bool m_qrPairingAllowed{false};
    AccountClientAddress m_accountClient;
    QString m_clientId;
    QString m_callbackUrl;
    QString m_accountServer;
    QString m_accountCaFile;
    QNetworkAccessManager* m_network;
    // The token request in flight, aborted when the user signs out.
    QPointer<QNetworkReply> m_tokenReply;
    // The state of the last "Authorize"; empty once an answer used it or the user signed out.
    QString m_authorizeState;
    // The new sign-in after the cloud session ended; single shot, restarted rather than stacked.
    QTimer* m_retryTimer;
    bool m_shutDown = false;
    UrlOpener m_urlOpener;
    // One thread: the checks for other holders of opened copies run off the main thread and answer in order.
    QThreadPool m_occupancyPool;
    int m_openFilesStepsPending = 0; // main thread only
};
