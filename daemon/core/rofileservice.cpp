// RoFileService: construction, initialisation, the responder's loop, shutdown and destruction.
#include "rofileservice.h"

#include "batchsenders.h"
#include "desktopidentity.h"
#include "discovery/cloudpeersource.h"
#include "discovery/fasttranshistoryinfo.h"
#include "discovery/fasttransmanager.h"
#include "discovery/mdnsquerysource.h"
#include "discovery/mdnsresponder.h"
#include "discovery/mqttthread.h"
#include "discovery/n2ncontrol.h"
#include "discovery/romdnsservice.h"
#include "historypanels.h"
#include "phonelink/rofilemonitor.h"
#include "phonelink/rotransservice.h"
#include "resultcodes.h"
#include "storage/sqlitemanager.h"
#include "transferresultof.h"
#include "utils/buscalls.h"
#include "utils/daemonsettings.h"
#include "utils/localaddresses.h"
#include "utils/logtext.h"
#include "utils/paths.h"
#include "utils/processvalues.h"
#include "utils/randomids.h"
#include "utils/systemreaders.h"

#include <QDBusConnection>
#include <QDebug>
#include <QDesktopServices>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QTimer>

namespace {
constexpr char kServiceType[] = "_kesh._tcp.local.";
// The responder announces this value, while desktopidentity.cpp has a constant of its own for the
// pairing text. The two must change together, and the compiler notices no difference.
constexpr char kProtocolVersion[] = "13";
constexpr int kInheritPriority = 7;
constexpr quint8 kSecretLength = 16;

// The account's remote peers for the peer search; stateless, it lives as long as the process.
CloudPeerSource& cloudPeerSource()
{
    static CloudPeerSource source;
    return source;
}
} // namespace

RoFileService::RoFileService(QObject* parent)
    : RoFileService(networkMdnsQuery(), std::make_unique<MqttThread>(), parent)
{
}

// Members are built in the order the class declares them, not in the order written here.
// m_callerHoldings is dereferenced to build m_batchSenders, so it must be declared before it.
RoFileService::RoFileService(MdnsQuerySource& mdnsQuery, std::unique_ptr<MqttThread> cloudSession, QObject* parent)
    : QObject(parent), m_settings(new QSettings(configFilePath(), QSettings::IniFormat, this)),
      m_phoneSearch(mdnsQuery, kServiceType), m_transService1(new RoTransService(this, transportServices())),
      m_transService2(new RoTransService(this, transportServices())),
      m_transService3(new RoTransService(this, transportServices())), m_mdnsService(new RoMdnsService(this)),
      m_fileMonitor(new RoFileMonitor(this)), m_idleTimer(new QTimer(this)),
      m_historyPanels(new HistoryPanels(QDBusConnection::sessionBus(), this)),
      m_callerHoldings(new CallerHoldings(QDBusConnection::sessionBus(), this)),
      m_batchSenders(new BatchSenders(*m_callerHoldings, this)), m_mdnsQuery(mdnsQuery),
      m_mqttThread(std::move(cloudSession)), m_urlOpener(&QDesktopServices::openUrl)
{
    // Queued, so that startN2n and stopN2n run from this object's event loop and not inside the
    // session's emit.
    connect(m_mqttThread.get(), &MqttThread::sigStartN2N, this, &RoFileService::startN2n, Qt::QueuedConnection);
    connect(m_mqttThread.get(), &MqttThread::sigStopN2N, this, &RoFileService::stopN2n, Qt::QueuedConnection);
    // As when the last panel closes: the dock shows its own dialogs again.
    connect(m_historyPanels, &HistoryPanels::lastPanelsLeft, this,
            [this] { sendTransferResult(transferResultOf(ResultCode::HistoryPanelsClosed), 0); });
    connect(m_batchSenders, &BatchSenders::dropped, this, &RoFileService::reportDroppedBatch);
    // BatchSenders connected to the same signal in its constructor, and slots run in the order
    // they were connected. An abandoned folder batch is therefore dropped and reported before
    // releaseAbandoned sees it.
    connect(m_callerHoldings, &CallerHoldings::abandoned, this, &RoFileService::releaseAbandoned);
    m_knownAddresses = physicalIpv4List();
    // With one thread the pool runs its tasks one after another.
    m_occupancyPool.setMaxThreadCount(1);

    // Asked once, so that client id, callback, server and CA file all belong to the same
    // environment.
    const bool preRelease = isPreRelease();
    const DaemonSettings& settings = DaemonSettings::instance();
    m_clientId = settings.oauthClientId(preRelease);
    m_callbackUrl = settings.oauthCallbackUrl(preRelease);
    m_accountServer = settings.accountServerUrl(preRelease);
    m_accountCaFile = settings.accountCaFile(preRelease);
    m_network = new QNetworkAccessManager(this);
    connect(m_network, &QNetworkAccessManager::finished, this, &RoFileService::slotRequestDateFinished);
    m_retryTimer = new QTimer(this);
    // Each timeout gives one retry; another one needs the timer started again.
    m_retryTimer->setSingleShot(true);
    m_retryTimer->setTimerType(Qt::CoarseTimer);
    m_retryTimer->setInterval(settings.accountRetryMs());
    connect(m_retryTimer, &QTimer::timeout, this, &RoFileService::retryAuthorization);

    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
    const QString changed = QStringLiteral("PropertiesChanged");
    // Slots are matched by their text at run time: renaming userinfoChanged or
    // netWorkInterfaceAdd, or changing the QDBusMessage parameter, still compiles but ends the
    // notices.
    bus.connect(QStringLiteral("com.vorlen.sync.Daemon"), QStringLiteral("/com/vorlen/vorlenid"), properties, changed,
                QStringLiteral("sa{sv}as"), this, SLOT(userinfoChanged(QDBusMessage)));
    bus.connect(QStringLiteral("com.vorlen.daemon.Network"), QStringLiteral("/com/vorlen/daemon/Network"), properties,
                changed, QStringLiteral("sa{sv}as"), this, SLOT(netWorkInterfaceAdd(QDBusMessage)));
    m_accountClient = chooseAccountClient();
}

RoFileService::~RoFileService()
{
    // Returns at once when runDaemon has already shut the service down. An object destroyed
    // without that call has its threads joined here, before the members they use go.
    shutdown();
    if (m_n2nControl) {
        m_n2nControl->stopN2n();
    }
}

AccountClientAddress RoFileService::chooseAccountClient()
{
    const AccountClientAddress home{QStringLiteral("com.vorlen.home.sync.Client"),
                                    QStringLiteral("/com/vorlen/home/sync/Client"),
                                    QStringLiteral("com.vorlen.home.sync.Client")};
    // A bus query that yields no answer counts as no owner, so the vorlenid client is chosen then
    // too.
    if (busNameHasOwner(QDBusConnection::sessionBus(), home.service).value_or(false)) {
        return home;
    }
    return {QStringLiteral("com.vorlen.vorlenid.Client"), QStringLiteral("/com/vorlen/vorlenid/Client"),
            QStringLiteral("com.vorlen.vorlenid.Client")};
}

// Meant to run once, after construction and before the event loop. A second call would connect the
// signals again, so that each slot ran twice per signal, and would draw a new port, key and check
// code.
void RoFileService::init()
{
    m_port = 0;
    connect(m_fileMonitor, &RoFileMonitor::sigCacheTask, this, &RoFileService::handoutCacheTask);
    connectTransService(m_transService1);
    connectTransService(m_transService2);
    connectTransService(m_transService3);
    m_idleTimer->setInterval(DaemonSettings::instance().idleTimeoutMs());
    connect(m_idleTimer, &QTimer::timeout, this, &RoFileService::onIdleTimeout);
    m_cancels.clear();
    m_interrupted = false;
    dataFolderPath();
    localIpv4(m_localIp);

    // The host id is read from the settings and stays the same between runs; the port, the key and
    // the check code are drawn anew by each init.
    m_hostId = ensureHostId(*m_settings);
    setDeviceId(m_hostId);
    // Both sources are set before the transport service starts, as the services work with this
    // same manager and may search through it.
    FastTransManager::instance()->setRemotePeerSource(&cloudPeerSource());
    FastTransManager::instance()->setMdnsQuerySource(&m_mdnsQuery);
    randomString(m_authKey, kSecretLength);
    m_port = drawServicePort();
    m_serviceType = QLatin1String(kServiceType);
    randomString(m_checkCode, kSecretLength);
    // The text copies the host id and the check code as they are now, so it must be built after
    // both and built again when either changes.
    m_pairingText = makePairingText(m_hostId, m_checkCode, physicalIpv4List());

    // Only the first of the three transport services starts here. A failure is logged and init
    // goes on, so the daemon still comes up and answers on the bus.
    if (m_transService1->startService(m_localIp, m_port) != 0) {
        qCWarning(daemonLog) << "http service start error";
    }
    // Must follow the lines that set the host id, port and service type, because the responder's
    // loop in startMdnsService reads them.
    if (m_mdnsService->start(kInheritPriority) != 0) {
        qCWarning(daemonLog) << "mdns service start error";
    }
    if (!accountUserName().isEmpty()) {
        // Queued, so that an account client answering at once finds the object exported.
        QTimer::singleShot(0, this, [this] { registerAuthorization(); });
    }
}

int RoFileService::startMdnsService(MdnsStopTest isStopped, MdnsTextCallback userName, MdnsTextCallback lanMode)
{
    qInfo().noquote() << "mdnsService start:" << m_serviceType << m_localIp << m_port;
    // The loop gets raw pointers into these three arrays, so they must live, unchanged, until it
    // returns.
    const QByteArray hostId = m_hostId.toUtf8();
    const QByteArray serviceType = m_serviceType.toUtf8();
    const QByteArray hostName = QHostInfo::localHostName().toUtf8();
    const int result = mdnsServiceLoop(hostId.constData(), serviceType.constData(), hostName.constData(),
                                       kProtocolVersion, m_port, isStopped, userName, lanMode, m_mdnsService);
    qInfo().noquote() << "mdnsService end :" << result;
    // The loop's result is only logged; the caller gets 0 whatever it was.
    return 0;
}

bool RoFileService::fastTransHistoryOpen()
{
    return FastTransHistoryInfo::instance()->isOpen();
}

TransportServices RoFileService::transportServices()
{
    return {m_cancels, m_shareAnswers, m_userQuestions, *FastTransManager::instance(), m_phoneSearch};
}

void RoFileService::shutdown()
{
    if (m_shutDown) {
        return;
    }
    // Set before the joins, so that a repeated call, such as the destructor's after runDaemon's,
    // does none of this again.
    m_shutDown = true;
    m_mdnsService->stop();
    m_mdnsService->wait();
    qInfo() << "shutdown: mdns responder joined";
    // init starts only the first service, yet all three are stopped.
    for (RoTransService* service : {m_transService1, m_transService2, m_transService3}) {
        service->stopService();
    }
    qInfo() << "shutdown: transport services joined";
    // No search runs any more, so the query handed in need not outlive this object.
    FastTransManager::instance()->setMdnsQuerySource(nullptr);
    m_fileMonitor->stop();
    qInfo() << "shutdown: file monitor joined";
    // Waits without a time limit for tasks already given to the pool, so a long one holds up the
    // daemon's end.
    m_occupancyPool.waitForDone();
    // Stopped before the cloud session ends, so that no later timeout starts another
    // authorization.
    m_retryTimer->stop();
    stopCloudSession();
    qInfo() << "shutdown: cloud session joined";
    // The stores outlive the application object; their connections must not.
    SqliteManager::removeAllConnections();
    qInfo() << "shutdown: database connections removed";
}
