// RoTransService: the transport to the phone and to peer computers: the job queue, the dispatcher of job types, the
// HTTPS server with its route table, and the registry of live jobs; each concern's behaviour is a class of its own.
#pragma once

#include "liveclients.h"
#include "livejobs.h"
#include "pairing.h"
#include "phonechanges.h"
#include "phonedownloads.h"
#include "phonejoblink.h"
#include "phonepushes.h"
#include "phonereconnect.h"
#include "phonesearch.h"
#include "phoneuploads.h"
#include "servedfiles.h"
#include "sessionkeeping.h"
#include "sharereceiving.h"
#include "sharesending.h"
#include "taskqueue.h"
#include "transferresult.h"
#include "transportservices.h"
#include "transservicehost.h"
#include "userquestions.h"
#include "utils/daemonrecords.h"
#include "utils/transportstop.h"

#include <QObject>
#include <QStringList>

#include <httplib.h>

#include <atomic>
#include <functional>
#include <memory>

class PhoneServer;
class RoListenThread;

class RoTransService : public QObject
{
    Q_OBJECT
public:
    // The host's transParent() becomes the parent; the services outlive the transport.
    RoTransService(TransServiceHost* owner, const TransportServices& services);
    ~RoTransService() override;

    // Starts the workers and, with a port other than 0, the HTTPS listener; port then holds the port it bound. The
    // listener binds the address of the phoneLink/bindAddress setting, whatever the desktop's address is.
    // 0 when the service runs (also when it already ran), -1 when the download history is not ready or no port
    // could be bound.
    int startService(const QString& address, int& port);
    // Drops the queued jobs, ends the requests in flight and the waits for the user, stops the listener and joins
    // every thread.
    int stopService();
    // Queues the job; false when it was refused or dropped.
    bool handoutTask(const FileTask& task);
    // Drops the queued jobs of a context and frees their ids.
    void deleteThumbnailTasks(quint64 context) { m_queue.deleteThumbnailTasks(context); }
    // Forgets the thumbnail paths asked for so far.
    void clearThumbList() { m_queue.clearThumbList(); }
    // Runs one job; retry is true when the reconnect loop runs it again. The task's result for the types whose
    // caller judges it, 1 for a fast-transfer cancel, else 0.
    int doTask(const FileTask& task, bool retry);
    // Jobs running other than the peer search, plus the uploads the phone is sending to the server.
    int busyCount() const { return m_busyCount; }
    // The jobs waiting and running.
    const TaskQueue& queue() const { return m_queue; }

    // The heartbeat, echo, interrupt and mDNS search of the session with the paired phone.
    SessionKeeping& sessionKeeping() { return m_sessionKeeping; }
    // What the desktop fetches from the phone, with the file lists of copy batches.
    PhoneDownloads& downloads() { return m_downloads; }
    // The peer search and the shares offered to other computers.
    ShareSending& shareSending() { return m_shareSending; }

    // Binds the server to the port of startService; false for an invalid server or a taken port.
    bool bindServer();
    // The accept loop; returns when the server is stopped.
    void listen();
    void stopServer();
    // Ends the accept loop of a listening instance, which then binds its port again.
    void stopListen();
    // Whether the accept loop's thread runs.
    bool isListening() const;

signals:
    void sigEchoResult(const TaskResult& result, qulonglong context);
    void sigInterruptResult(const TaskResult& result, qulonglong context);
    void sigGrantRequest(const ConnectReq& req, const ConnectRes& res);
    void sigGrantResult(const ConnectAck& ack, qulonglong context);
    void sigTransferResult(const TransferResult& transResult, qulonglong context = 0);
    void sigFileCatalog(const QStringList& fileList, qulonglong context);
    void sigShareText(qulonglong taskId, const QString& str, qulonglong context);
    void sigMdnsQuery(const QString& hostname);
    void sigCacheResult(const CacheResult& result);
    void sigDifferentTesselIdConnectionRequest(const QString& mobileName, const QString& tesselId);
    void sigDevList(const QString& devs);
    void sigDevListUpdate(const QString& devs);
    void sigQuiklyShareCommitResult(bool res, qulonglong taskid, const QStringList& fileList, qulonglong context,
                                    const QString& addr);
    void sigQuiklyShareCommitRequest(qulonglong taskid, const QString& senderName, const QString& sendCount,
                                     bool autoSave, int filesType, const QString& base64Top,
                                     const QString& base64Bottom);
    // A listing of the phone's top folder: the thumbnail jobs of the view are to be dropped. Emitted on a worker.
    void sigCancelThumbnailTasks(qulonglong context);
    // A tunnel ticket was given back: the local tunnel may stop. Emitted on a worker.
    void sigN2nTicketReleased();
    // The phone told its new address; every later request goes there. Emitted on a server thread.
    void sigPhoneMoved(const QString& url);

private:
    friend class RoTransServiceTestAccess;

    // The most of a body that a route reads whole (JSON, form fields).
    static constexpr size_t kRouteBodyLimit = 1024 * 1024;

    // Relays the signals of the live jobs and of every part as this service's own.
    void relayParts();

    // Queue
    bool queueTask(const FileTask& task);
    // Reports the failure of a job that raised, as the job's own failures are reported.
    void failTask(const FileTask& task);
    // A job that needs the phone while none is matched: it ends at once with the result that its connection
    // failure would bring, instead of looking for a phone that was never paired.
    void refuseWithoutPhone(const FileTask& task);

    // Server
    void registerRoutes();
    void get(const char* path, const httplib::Server::Handler& handler);
    void post(const char* path, const httplib::Server::Handler& handler, size_t bodyLimit = kRouteBodyLimit);
    void postReader(const char* path, const httplib::Server::HandlerWithContentReader& handler);
    void restartListener();
    void cleanBatchRecords();
    bool listenOnDrawnPorts(int& port);

    // Routes
    void helloService(const httplib::Request& request, httplib::Response& response);

    TransServiceHost* const m_fileService;
    UserQuestions& m_userQuestions;
    PhoneSearch& m_phoneSearch;
    // The clients of requests to the phone and to peers, ended by stopService; the const members make clients too.
    mutable LiveClients m_liveClients;
    PhoneJobLink m_jobLink;
    // The desktop's files served to the phone, and the user's grant of access to them.
    ServedFiles m_servedFiles;
    // The jobs running, which the stop reaches, and the relay of their results.
    LiveJobs m_liveJobs;
    // Wakes the jobs' timed waits when the service stops.
    TransportStop m_stop;

    // The HTTPS port; 0 for an instance that does not listen. Main thread only.
    int m_port = 0;
    std::unique_ptr<PhoneServer> m_server;
    RoListenThread* m_listenThread;
    // Sees each job handed out; empty unless the services gave one.
    const std::function<void(const FileTask&, bool queued)> m_handedOut;
    TaskQueue m_queue;

    std::atomic_int m_busyCount{0};
    SessionKeeping m_sessionKeeping;
    PhoneReconnect m_reconnect;

    // The listener binds again when its thread ends; cleared by stopService.
    std::atomic_bool m_keepListening{false};

    ShareSending m_shareSending;
    ShareReceiving m_shareReceiving;
    // What the phone pushes, with the folder where its files go.
    PhonePushes m_pushes;
    // The phone's grant and the desktop's; a phone that pairs gets its folder in m_pushes.
    Pairing m_pairing;
    // Listings, thumbnails and downloads from the phone, with the pages and copy batches in progress.
    PhoneDownloads m_downloads;
    // Texts sent to the phone and renames and deletes of its files.
    PhoneChanges m_changes;
    // Desktop files sent to the phone, and the cancel of uploads and downloads.
    PhoneUploads m_uploads;
};
