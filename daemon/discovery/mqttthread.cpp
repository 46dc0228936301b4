// MqttThread: the session's thread: certificate, client, connect, service loop and stop.
#include "mqttthread.h"

#include "brokercheck.h"
#include "mqttthread_p.h"
#include "utils/crypto.h"
#include "utils/daemonsettings.h"
#include "utils/logtext.h"
#include "utils/paths.h"
#include "utils/processvalues.h"
#include "utils/systemreaders.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>

#include <mutex>
#include <utility>

namespace {

// How often the session looks at its flags while it provisions, connects or waits for the inbox.
constexpr unsigned long kCheckMs = 100;
// Pause between two passes of serve and between two looks at disconnected in requestDisconnect. A
// pass signals one start and one stop at most, so queued ones leave at least this far apart.
constexpr unsigned long kServicePassMs = 10;

} // namespace

std::atomic_bool MqttThread::running{false};
std::atomic_bool MqttThread::inboxSubscribed{false};
std::atomic_bool MqttThread::subscribeFailed{false};
std::atomic_bool MqttThread::disconnected{false};
DeviceMap MqttThread::deviceMap;
std::atomic_bool MqttThread::devListRequested{false};
std::atomic_bool MqttThread::devListDone{false};
std::atomic_bool MqttThread::stopping{false};
std::atomic_bool MqttThread::reconnectRequested{false};
std::atomic_bool MqttThread::connectFailed{false};
RequestCanceller MqttThread::certificateRequest;
std::mutex MqttThread::getIpMutex;
QMap<int, QString> MqttThread::getIpTokens;

MqttThread::MqttThread(QObject* parent) : QThread(parent)
{
    // sigStartN2N reaches the daemon's main thread queued.
    qRegisterMetaType<N2nConfig>("N2nConfig");
}

void MqttThread::initLibrary()
{
    static std::once_flag once;
    // A second caller is held back until the first has finished, so none goes on to
    // MQTTAsync_create with the library half set up.
    std::call_once(once, [] {
        // The process's OpenSSL is set up already.
        MQTTAsync_init_options options = MQTTAsync_init_options_initializer;
        options.do_openssl_init = 0;
        MQTTAsync_global_init(&options);
    });
}

MqttThread::~MqttThread()
{
    // Destroying a QThread that still runs aborts the process, so the session is joined here. In a
    // destructor the virtual call resolves to this class's own stopThread.
    stopThread();
}

// The old session is joined before the flags are reset, because the state is class-wide and its
// thread would otherwise see the new session's values. deviceMap is not touched here.
void MqttThread::startThread(const QString& accessToken)
{
    if (isRunning()) {
        stopThread();
    }
    m_accessToken = accessToken;
    disconnected = false;
    inboxSubscribed = false;
    subscribeFailed = false;
    devListRequested = false;
    stopping = false;
    reconnectRequested = false;
    connectFailed = false;
    certificateRequest.reset();
    resetNegotiation();
    // Set before the thread starts and not set again by run, so a stopThread that comes right
    // after start is not undone.
    running = true;
    start(QThread::InheritPriority);
}

// The flag falls before the request is cancelled, so runSession finds running false whether the
// request brought a pair or was cut short. Cancelling is needed because ensureCertificate itself
// does not look at running.
void MqttThread::stopThread()
{
    running = false;
    certificateRequest.cancel();
    wait();
}

void MqttThread::endSession()
{
    running = false;
}

bool MqttThread::ensureCertificate(const ClientCertificateFiles& files, const QString& accessToken)
{
    if (files.bothExist() && !certificateFitsKey(files.certificate, files.key)) {
        qInfo() << "MQTT: the client certificate has expired or does not fit its key; requesting a new one";
        files.setAside();
    }
    // The pair is looked up a second time, so one that was just set aside leads to a request while
    // a fitting one skips it.
    return files.bothExist() || requestClientCertificate(files, accessToken, certificateRequest);
}

void MqttThread::run()
{
    // runSession has many early returns; calling it from here lets releaseThreadCrypto follow each
    // of them on this same thread.
    runSession();
    releaseThreadCrypto();
}

void MqttThread::runSession()
{
    // Held by this session alone: the next one brings its own.
    const QString accessToken = std::exchange(m_accessToken, QString());
    if (!QDir(dataFolderPath()).exists()) {
        qCWarning(daemonLog) << "make certification path fail;";
    }
    const QString userName = accountUserName();
    const ClientCertificateFiles files = ClientCertificateFiles::forUser(userName);
    if (files.isEmpty()) {
        qInfo() << "MQTT: the account user name can't name the certificate files; no session";
        return;
    }
    // running is looked at again because a stop may have come during the request, which can end
    // with a usable pair all the same.
    if (!ensureCertificate(files, accessToken) || !running) {
        return;
    }
    const QString broker = DaemonSettings::instance().mqttBroker(isPreRelease());
    // Only a TLS connection carries the session.
    if (!broker.startsWith(QLatin1String("ssl://"))) {
        qCWarning(daemonLog).noquote()
            << QStringLiteral("MQTT:Failed to create client, return code %1").arg(MQTTASYNC_BAD_PROTOCOL);
        return;
    }
    initLibrary();
    MQTTAsync client = nullptr;
    int rc = MQTTAsync_create(&client, broker.toLatin1().constData(), deviceId().toLatin1().constData(),
                              MQTTCLIENT_PERSISTENCE_NONE, nullptr);
    if (rc != MQTTASYNC_SUCCESS) {
        qCWarning(daemonLog).noquote() << QStringLiteral("MQTT:Failed to create client, return code %1").arg(rc);
        return;
    }
    // The callbacks go in before the connect, as the library requires. The client is its own
    // context, which is how the static handlers get the handle they publish with.
    rc = MQTTAsync_setCallbacks(client, client, &MqttThread::connectionLost, &MqttThread::messageArrived, nullptr);
    if (rc != MQTTASYNC_SUCCESS) {
        qCWarning(daemonLog).noquote() << QStringLiteral("MQTT:Failed to set callbacks, return code %1").arg(rc);
        destroy(&client);
        return;
    }
    setConnectionParameters(files, userName);
    rc = startConnect(client);
    if (rc != MQTTASYNC_SUCCESS) {
        qCWarning(daemonLog).noquote() << QStringLiteral("Failed to start connect, return code %1").arg(rc);
        destroy(&client);
        return;
    }
    if (!waitForInbox(client)) {
        destroy(&client);
        setAsideRefusedCertificate(broker, files);
        return;
    }
    serve(client);
    requestDisconnect(client);
    destroy(&client);
    setAsideRefusedCertificate(broker, files);
}

void MqttThread::setAsideRefusedCertificate(const QString& broker, const ClientCertificateFiles& files)
{
    // Only a refusal of the certificate itself makes the pair useless; an unreachable broker does not.
    if (connectFailed && brokerRefusesCertificate(broker, files)) {
        qCWarning(daemonLog) << "MQTT: the broker refused the client certificate; it is set aside";
        files.setAside();
    }
}

// A failure wins over a subscribed inbox, and a subscribed inbox over a stop: with running already
// false this still returns true, serve then makes its last pass and the disconnect follows.
bool MqttThread::waitForInbox(MQTTAsync client)
{
    for (;;) {
        reconnectIfLost(client);
        if (subscribeFailed) {
            return false;
        }
        if (inboxSubscribed) {
            return true;
        }
        if (!running) {
            return false;
        }
        msleep(kCheckMs);
    }
}

void MqttThread::serve(MQTTAsync client)
{
    bool more = true;
    while (more) {
        // A connection that could not be made again, or an inbox that could not be subscribed again, ends it.
        if (subscribeFailed) {
            running = false;
        }
        // Read once per pass, before the steps: when running falls, one whole pass still follows.
        // That pass sends, for instance, the close that a stopped n2nStop left requested.
        more = running;
        reconnectIfLost(client);
        signalPendingStart();
        signalPendingStopAndAskIp(client);
        requestDeviceList(client);
        sendCloseRequests(client);
        sendN2nIpRequest(client);
        notifyTunnelUp(client);
        runParkedMessages(client);
        msleep(kServicePassMs);
    }
}

void MqttThread::reconnectIfLost(MQTTAsync client)
{
    // Taking the flag and clearing it in one step keeps a loss reported during startConnect for
    // the next pass.
    if (!reconnectRequested.exchange(false)) {
        return;
    }
    const int rc = startConnect(client);
    if (rc != MQTTASYNC_SUCCESS) {
        qCWarning(daemonLog).noquote() << QStringLiteral("Failed to start connect, return code %1").arg(rc);
        running = false;
    }
}

void MqttThread::requestDisconnect(MQTTAsync client)
{
    // From here on connectionLost and the connect handlers do nothing, so the disconnect can't set
    // off a reconnect.
    stopping = true;
    MQTTAsync_disconnectOptions options = MQTTAsync_disconnectOptions_initializer;
    options.timeout = 0;
    options.onSuccess = &MqttThread::onDisconnect;
    options.onFailure = &MqttThread::onDisconnectFailure;
    options.context = client;
    const int rc = MQTTAsync_disconnect(client, &options);
    if (rc != MQTTASYNC_SUCCESS) {
        qCWarning(daemonLog).noquote() << "Failed to start disconnect, return code" << rc;
        // No handler will report on a request that did not start, so there is nothing to wait for.
        return;
    }
    QElapsedTimer waited;
    waited.start();
    const int limitMs = DaemonSettings::instance().mqttDisconnectWaitMs();
    // A silent broker costs about limitMs at most; the client is destroyed afterwards either way.
    while (!disconnected && waited.elapsed() < limitMs) {
        msleep(kServicePassMs);
    }
}

void MqttThread::destroy(MQTTAsync* client)
{
    // The library may call failure handlers while it destroys the client.
    stopping = true;
    MQTTAsync_destroy(client);
}
