// RoTransService: construction in the order the routes and the clean-up need, destruction, and the relay of its
// jobs' and parts' results.
#include "rotransservice.h"

#include "phoneserver.h"
#include "rolistenthread.h"
#include "storage/batchfilemanager.h"
#include "utils/crypto.h"
#include "utils/daemonsettings.h"

namespace {

// Assembles the phone transport from its parts and wires them together. The constructor hands the
// parts references to one another and to shared state such as the stop, the busy count and the
// live jobs, then connects the relays, gives the server its callbacks and registers the routes.
// Starting the workers and the listener is left to startService. A queued task goes through doTask
// to one of the parts, unless the services bring a runner of their own, and the parts' signals
// come out as the service's own.
std::unique_ptr<PhoneServer> makeServer()
{
    const DaemonSettings& settings = DaemonSettings::instance();
    // Both paths go in together and only the pair that comes back reaches the server, so
    // certificate and key are chosen as one.
    const CertificateFiles files =
        usableDesktopCertificate(settings.desktopCertificateFile(), settings.desktopKeyFile());
    return std::make_unique<PhoneServer>(files.certificate, files.key);
}

} // namespace

// Members are built in the order the header declares them, not in the order of this list. A part
// that uses another while being built must be declared after it. The lambdas reach later members
// through this, as m_reconnect does with m_pairing, so a part must not call them during
// construction.
RoTransService::RoTransService(TransServiceHost* owner, const TransportServices& services)
    : QObject(owner->transParent()), m_fileService(owner), m_userQuestions(services.userQuestions),
      m_phoneSearch(services.phoneSearch), m_jobLink(*owner, services.cancels, m_liveClients),
      m_servedFiles(*owner, m_jobLink, services.userQuestions, services.clock), m_server(makeServer()),
      m_listenThread(new RoListenThread(this)),
      m_handedOut(services.handedOut),
      m_queue(services.runTask ? TaskQueue::Runner(services.runTask)
                               : TaskQueue::Runner([this](const FileTask& task) { doTask(task, false); }),
              [this](const FileTask& task) {
                  // A job that raises during a retry leaves the reconnect loop before the loop
                  // takes the thread's stop mark. Taking it here keeps it from ending the next
                  // reconnect on this worker after one attempt.
                  m_reconnect.takeRetryStopped();
                  failTask(task);
              },
              m_busyCount),
      m_sessionKeeping(*owner, m_jobLink, services.phoneSearch, m_stop, m_busyCount,
                       [this] { return m_queue.isServing(); }),
      m_reconnect(
          *owner, m_jobLink, services.phoneSearch, m_stop, [this] { return m_queue.isServing(); },
          [this](const FileTask& task, bool retry) { return doTask(task, retry); },
          [this](const QString& address) { return m_pairing.grantAgain(address); }),
      m_shareSending(m_jobLink, services.peers, m_liveJobs, m_stop),
      m_shareReceiving(m_jobLink, services.shareAnswers, services.peers, m_liveJobs), m_pushes(m_jobLink, m_busyCount),
      m_pairing(*owner, services.userQuestions, m_liveClients, m_pushes),
      m_downloads(m_jobLink, m_liveJobs, m_reconnect, m_pushes), m_changes(m_jobLink, m_reconnect),
      m_uploads(m_jobLink, m_liveJobs, m_reconnect, m_shareSending)
{
    relayParts();
    // The ending thread itself emits finished; queueing moves restartListener to this object's
    // thread, the only one that may use m_port.
    connect(m_listenThread, &QThread::finished, this, &RoTransService::restartListener, Qt::QueuedConnection);
    m_server->setPhoneMark([this] { return m_jobLink.sessionMark().toStdString(); });
    m_server->setTicketCheck("X-KESH-Ticket", [this](const std::string& ticket) {
        return m_jobLink.showsTicket(QString::fromStdString(ticket));
    });
    // Handlers must be in place before the server listens, since httplib reads its handler tables
    // on request threads without a lock.
    registerRoutes();
    // No job has run yet, so no batch of this instance is under way during the clean-up.
    cleanBatchRecords();
}

RoTransService::~RoTransService()
{
    // Workers and listener use the members, which are destroyed right after this body, so every
    // thread must be joined here.
    stopService();
}

void RoTransService::cleanBatchRecords()
{
    BatchFileManager::instance()->deleteOrphans();
}

// A direct connection emits the service's signal on the thread the part emitted on, before the
// part goes on; the default would queue a worker's signal to this object's thread. Directly
// connected receivers must therefore expect worker and server threads.
void RoTransService::relayParts()
{
    const LiveJobs* jobs = &m_liveJobs;
    connect(jobs, &LiveJobs::sigTransferResult, this, &RoTransService::sigTransferResult, Qt::DirectConnection);
    connect(jobs, &LiveJobs::sigCacheResult, this, &RoTransService::sigCacheResult, Qt::DirectConnection);
    connect(jobs, &LiveJobs::sigFileCatalog, this, &RoTransService::sigFileCatalog, Qt::DirectConnection);
    connect(jobs, &LiveJobs::sigQuiklyShareCommitResult, this, &RoTransService::sigQuiklyShareCommitResult,
            Qt::DirectConnection);
    connect(jobs, &LiveJobs::sigN2nTicketReleased, this, &RoTransService::sigN2nTicketReleased, Qt::DirectConnection);
    connect(jobs, &LiveJobs::sigQuiklyShareCommitRequest, this, &RoTransService::sigQuiklyShareCommitRequest,
            Qt::DirectConnection);
    const SessionKeeping* keeping = &m_sessionKeeping;
    connect(keeping, &SessionKeeping::sigEchoResult, this, &RoTransService::sigEchoResult, Qt::DirectConnection);
    connect(keeping, &SessionKeeping::sigInterruptResult, this, &RoTransService::sigInterruptResult,
            Qt::DirectConnection);
    connect(keeping, &SessionKeeping::sigTransferResult, this, &RoTransService::sigTransferResult,
            Qt::DirectConnection);
    connect(keeping, &SessionKeeping::sigMdnsQuery, this, &RoTransService::sigMdnsQuery, Qt::DirectConnection);
    const PhoneReconnect* reconnect = &m_reconnect;
    connect(reconnect, &PhoneReconnect::sigTransferResult, this, &RoTransService::sigTransferResult,
            Qt::DirectConnection);
    connect(reconnect, &PhoneReconnect::sigInterruptResult, this, &RoTransService::sigInterruptResult,
            Qt::DirectConnection);
    // lookForPhone emits the address before the task is retried, so a directly connected receiver
    // has it in time for that attempt.
    connect(reconnect, &PhoneReconnect::sigPhoneMoved, this, &RoTransService::sigPhoneMoved, Qt::DirectConnection);
    connect(&m_shareSending, &ShareSending::sigDevList, this, &RoTransService::sigDevList, Qt::DirectConnection);
    connect(&m_shareSending, &ShareSending::sigDevListUpdate, this, &RoTransService::sigDevListUpdate,
            Qt::DirectConnection);
    connect(&m_pairing, &Pairing::sigGrantRequest, this, &RoTransService::sigGrantRequest, Qt::DirectConnection);
    connect(&m_pairing, &Pairing::sigGrantResult, this, &RoTransService::sigGrantResult, Qt::DirectConnection);
    connect(&m_pairing, &Pairing::sigDifferentTesselIdConnectionRequest, this,
            &RoTransService::sigDifferentTesselIdConnectionRequest, Qt::DirectConnection);
    connect(&m_servedFiles, &ServedFiles::sigTransferResult, this, &RoTransService::sigTransferResult,
            Qt::DirectConnection);
    connect(&m_uploads, &PhoneUploads::sigTransferResult, this, &RoTransService::sigTransferResult,
            Qt::DirectConnection);
    connect(&m_pushes, &PhonePushes::sigTransferResult, this, &RoTransService::sigTransferResult, Qt::DirectConnection);
    connect(&m_pushes, &PhonePushes::sigShareText, this, &RoTransService::sigShareText, Qt::DirectConnection);
    connect(&m_pushes, &PhonePushes::sigPhoneMoved, this, &RoTransService::sigPhoneMoved, Qt::DirectConnection);
    connect(&m_downloads, &PhoneDownloads::sigTransferResult, this, &RoTransService::sigTransferResult,
            Qt::DirectConnection);
    connect(&m_downloads, &PhoneDownloads::sigCancelThumbnailTasks, this, &RoTransService::sigCancelThumbnailTasks,
            Qt::DirectConnection);
    connect(&m_changes, &PhoneChanges::sigTransferResult, this, &RoTransService::sigTransferResult,
            Qt::DirectConnection);
    connect(&m_changes, &PhoneChanges::sigCacheResult, this, &RoTransService::sigCacheResult, Qt::DirectConnection);
}
