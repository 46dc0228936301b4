// MqttThread: n2n tunnel negotiation: n2nStart, n2nStop, the loop steps and the peer messages of the inbox.
#include "mqttthread.h"

#include "mqttthread_p.h"
#include "utils/daemonsettings.h"
#include "utils/localaddresses.h"
#include "utils/logtext.h"
#include "utils/processvalues.h"
#include "utils/transportstop.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

#include <unistd.h>

namespace {

const QString kDeviceType = QStringLiteral("pc_nexo");
const QString kPhoneType = QStringLiteral("mb_android");
const QString kMtu = QStringLiteral("1200");
// What the n2nIP request tells the peer; the edge itself runs with this daemon's own ids.
const QString kRequestedId = QStringLiteral("1000");
// 500 pauses of 100 ms make 50 s and 500 of 10 ms make 5 s, which gives n2nStart 50 + 50 + 5 = 105
// s in all.
constexpr int kWaitSteps = 500;
constexpr int kLongStepMs = 100;
constexpr int kShortStepMs = 10;
constexpr int kParkedLimit = 16;
constexpr int kParkedWaitMs = 5000;

int scaledMs(int ms)
{
    return int(std::lround(ms * DaemonSettings::instance().n2nWaitScale()));
}

// Polls the peer's record (a new empty one once it is gone) until flag is set: 500 pauses of stepMs, scaled. The
// stop ends a pause at once; timeOutLine is logged unless it was the stop that ended the wait.
bool waitForFlag(const QString& hostId, bool MqttDevice::*flag, int stepMs, const TransportStop& stop,
                 const char* timeOutLine)
{
    // Microseconds keep small scales from rounding to no pause at all: 10 ms at a scale of 0.01 is
    // 100 microseconds, but 0 ms.
    const auto step =
        std::chrono::microseconds(std::llround(stepMs * 1000.0 * DaemonSettings::instance().n2nWaitScale()));
    // The flag is looked at before each pause and once after the last, so an answer already there
    // costs no wait and one that arrives in the last pause still counts.
    for (int paused = 0;; ++paused) {
        if (MqttThread::deviceMap.value(hostId).*flag) {
            return true;
        }
        // The end of the session also ends the wait, with the same log line, since its loop no
        // longer serves the exchange.
        if (paused == kWaitSteps || !MqttThread::running) {
            qInfo() << timeOutLine;
            return false;
        }
        if (!stop.pause(step)) {
            return false;
        }
    }
}

void setFlag(const QString& hostId, bool MqttDevice::*flag, bool value)
{
    MqttThread::deviceMap.update(hostId, [flag, value](MqttDevice& device) { device.*flag = value; });
}

// The edge runs as this daemon's user, whatever a peer asks for.
void runAsThisUser(N2nConfig& config)
{
    config.uid = QString::number(getuid());
    config.gid = QString::number(getgid());
}

bool isPhoneType(const QString& type)
{
    return !type.isEmpty() && type != kDeviceType;
}

QString statusText(const QJsonObject& message)
{
    return memberText(message, "status");
}

// The sender's device type, fallback when the message names none; "" when it can't be a topic level.
QString senderType(const QJsonObject& message, const QString& fallback)
{
    // The fallback serves a message without the member; a deviceType that is present but empty
    // gives "", and the callers then drop the message.
    const QString type = message.contains(QStringLiteral("deviceType")) ? memberText(message, "deviceType") : fallback;
    return isTopicLevel(type) ? type : QString();
}

} // namespace

std::atomic_int MqttThread::devListGeneration{0};
std::mutex MqttThread::startMutex;
std::mutex MqttThread::stopMutex;
std::atomic_bool MqttThread::getIpRequested{false};
std::atomic_bool MqttThread::n2nIpRequested{false};
std::atomic_bool MqttThread::closeRequested{false};
std::mutex MqttThread::requestMutex;
QString MqttThread::startPeerId;
QString MqttThread::closePeerId;
QString MqttThread::ownVirtualIp;
QStringList MqttThread::abandonedPeers;
std::mutex MqttThread::startCountMutex;
QList<MqttThread::PendingStart> MqttThread::pendingStarts;
std::mutex MqttThread::stopCountMutex;
QList<bool> MqttThread::pendingStops;
std::mutex MqttThread::peerListMutex;
QList<MqttThread::TunnelPeer> MqttThread::pcPeers;
QList<MqttThread::TunnelPeer> MqttThread::phonePeers;
QList<MqttThread::TunnelPeer> MqttThread::tunnelPeers;
N2nConfig MqttThread::tunnelConfig;
std::mutex MqttThread::parkedMutex;
QList<MqttThread::ParkedMessage> MqttThread::parkedMessages;

// Runs on the caller's thread and does no sending itself: it raises request flags for the service
// loop and waits for device flags that the inbox handlers set. The sequence is getIP, pcIP, n2nIP,
// status "1", status "2"; then the desktop's own start is queued.
bool MqttThread::n2nStart(const QString& hostId, const TransportStop& stop)
{
    std::lock_guard<std::mutex> operation(startMutex);
    if (!deviceMap.contains(hostId)) {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(requestMutex);
        // The id is in place before a request flag is raised, because the loop reads it as soon as
        // it sees the flag.
        startPeerId = hostId;
    }
    // Requests this call leaves unsent are dropped with it.
    struct ClearRequests
    {
        // Runs on every return from here on. The object is declared after the operation lock and
        // so destroyed before that lock is released, which keeps it from clearing the requests of
        // the next n2nStart.
        ~ClearRequests()
        {
            getIpRequested = false;
            n2nIpRequested = false;
        }
    } clearRequests;
    // Cleared before the request goes out; a pcIP from an earlier attempt would otherwise end the
    // wait at once.
    setFlag(hostId, &MqttDevice::pcIpReceived, false);
    getIpRequested = true;
    if (!waitForFlag(hostId, &MqttDevice::pcIpReceived, kLongStepMs, stop, "n2nStatus Getip time out")) {
        return false;
    }
    // Status "2" of an earlier tunnel says nothing about this one.
    deviceMap.update(hostId, [](MqttDevice& device) {
        device.statusOneSeen = false;
        device.statusTwoSeen = false;
    });
    n2nIpRequested = true;
    if (!waitForFlag(hostId, &MqttDevice::statusOneSeen, kLongStepMs, stop, "n2nStatus staus 1 time out")) {
        return false;
    }
    if (!waitForFlag(hostId, &MqttDevice::statusTwoSeen, kShortStepMs, stop, "n2nStatus staus 2 time out")) {
        // The peer started its edge on status "1"; it is asked to stop it again.
        std::lock_guard<std::mutex> lock(requestMutex);
        abandonedPeers.append(hostId);
        return false;
    }
    N2nConfig config;
    // Community, key and MTU are the same values sendN2nIpRequest gave the peer; both edges must
    // agree on community and key to reach each other.
    config.community = sessionUserName();
    config.encryptKey = DaemonSettings::instance().n2nTunnelKey();
    config.mtu = kMtu;
    runAsThisUser(config);
    config.supernodeIp = n2nIp();
    config.supernodePort = n2nPort();
    {
        std::lock_guard<std::mutex> lock(requestMutex);
        config.virtualIp = ownVirtualIp;
    }
    queueStart(config, false);
    return true;
}

bool MqttThread::n2nStop(const QString& hostId, const TransportStop& stop)
{
    std::lock_guard<std::mutex> operation(stopMutex);
    if (!deviceMap.contains(hostId)) {
        return false;
    }
    setFlag(hostId, &MqttDevice::closeAcked, false);
    {
        std::lock_guard<std::mutex> lock(requestMutex);
        closePeerId = hostId;
    }
    // Raised after closeAcked is cleared and closePeerId is set: the loop may send at once, and
    // the answer must not be wiped by a late reset.
    closeRequested = true;
    const bool acknowledged = waitForFlag(hostId, &MqttDevice::closeAcked, kLongStepMs, stop, "n2nStop  time out");
    // A stop ends only the wait for the answer: the session's loop still sends the close. After a time-out a close
    // that never went out must not reach the peer later.
    if (acknowledged || !stop.stopped()) {
        closeRequested = false;
    }
    return acknowledged;
}

// No stop is queued for the entries removed. If such a phone sends n2nClose "1" later, closeTunnel
// finds no entry and answers without queueing a stop.
void MqttThread::releasePhoneTunnels()
{
    std::lock_guard<std::mutex> lock(peerListMutex);
    tunnelPeers.erase(
        std::remove_if(tunnelPeers.begin(), tunnelPeers.end(), [](const TunnelPeer& peer) { return peer.forPhone; }),
        tunnelPeers.end());
}

// Called from n2nStart's caller and from the message handlers; the signal itself leaves from the
// session thread, in signalPendingStart. Entries are not merged, as each stands for one start.
void MqttThread::queueStart(const N2nConfig& config, bool forPhone)
{
    std::lock_guard<std::mutex> lock(startCountMutex);
    pendingStarts.append({config, forPhone});
}

// Called from startThread while no session thread runs, so no request or signal left by the last
// session goes out in the next. The locks are taken one after another, never two at once, so no
// lock order arises.
void MqttThread::resetNegotiation()
{
    getIpRequested = false;
    n2nIpRequested = false;
    closeRequested = false;
    {
        std::lock_guard<std::mutex> lock(requestMutex);
        startPeerId.clear();
        closePeerId.clear();
        ownVirtualIp.clear();
        abandonedPeers.clear();
    }
    {
        std::lock_guard<std::mutex> lock(startCountMutex);
        pendingStarts.clear();
    }
    {
        std::lock_guard<std::mutex> lock(stopCountMutex);
        pendingStops.clear();
    }
    {
        std::lock_guard<std::mutex> lock(peerListMutex);
        pcPeers.clear();
        phonePeers.clear();
        tunnelPeers.clear();
        tunnelConfig = N2nConfig();
    }
    std::lock_guard<std::mutex> lock(parkedMutex);
    parkedMessages.clear();
}

void MqttThread::signalPendingStart()
{
    PendingStart start;
    {
        std::lock_guard<std::mutex> lock(startCountMutex);
        if (pendingStarts.isEmpty()) {
            return;
        }
        // One start per pass, oldest first. The copy lets the signal go out with the lock
        // released, so a slot called directly may queue another start.
        start = pendingStarts.takeFirst();
    }
    emit sigStartN2N(start.config, start.forPhone);
}

void MqttThread::signalPendingStopAndAskIp(MQTTAsync client)
{
    {
        std::lock_guard<std::mutex> lock(stopCountMutex);
        if (!pendingStops.isEmpty()) {
            emit sigStopN2N(pendingStops.takeFirst());
        }
    }
    // Taken in one step, so a request gives one getIP. If the peer has lost its record by now,
    // nothing is sent and n2nStart's wait runs out.
    if (!getIpRequested.exchange(false)) {
        return;
    }
    QString peerId;
    {
        std::lock_guard<std::mutex> lock(requestMutex);
        peerId = startPeerId;
    }
    const MqttDevice device = deviceMap.value(peerId);
    if (!device.deviceId.isEmpty()) {
        sendGetIP(client, peerId, device.deviceType);
    }
}

void MqttThread::sendCloseRequests(MQTTAsync client)
{
    QStringList peers;
    {
        std::lock_guard<std::mutex> lock(requestMutex);
        peers.swap(abandonedPeers);
        // While the peer has no record the request waits.
        if (closeRequested && deviceMap.contains(closePeerId)) {
            closeRequested = false;
            peers.append(closePeerId);
        }
    }
    for (const QString& peerId : qAsConst(peers)) {
        const MqttDevice device = deviceMap.value(peerId);
        if (device.deviceId.isEmpty()) {
            continue;
        }
        // Command "1" asks the peer to close and "2" acknowledges. It is sent as a request, so a
        // failed send does not end the session; n2nStop notices by its time-out.
        publishTo(client, peerId, device.deviceType,
                  {{QStringLiteral("type"), QStringLiteral("n2nClose")},
                   {QStringLiteral("deviceType"), kDeviceType},
                   {QStringLiteral("command"), QStringLiteral("1")}},
                  false);
    }
}

void MqttThread::sendN2nIpRequest(MQTTAsync client)
{
    QString peerId;
    QString ownAddress;
    {
        std::lock_guard<std::mutex> lock(requestMutex);
        peerId = startPeerId;
        ownAddress = ownVirtualIp;
    }
    // The request stays raised while the peer is missing from the list, so it goes out on the
    // first pass that finds it again, unless n2nStart has given up.
    if (!n2nIpRequested || !deviceMap.contains(peerId)) {
        return;
    }
    n2nIpRequested = false;
    const MqttDevice device = deviceMap.value(peerId);
    // Addresses are named from this side: the sender's is this desktop's and the receiver's is the
    // peer's. The receiving side, as joinTunnel shows, takes n2nAddressReceiver as the address of
    // its own edge.
    publishTo(client, peerId, device.deviceType,
              {{QStringLiteral("type"), QStringLiteral("n2nIP")},
               {QStringLiteral("deviceType"), kDeviceType},
               {QStringLiteral("servicePort"), servicePort()},
               {QStringLiteral("n2nAddressSender"), ownAddress},
               {QStringLiteral("n2nAddressReceiver"), device.serviceIp},
               {QStringLiteral("n2nCommunity"), sessionUserName()},
               {QStringLiteral("n2nEncryptKey"), DaemonSettings::instance().n2nTunnelKey()},
               {QStringLiteral("n2nIP"), n2nIp()},
               {QStringLiteral("n2nPort"), n2nPort()},
               {QStringLiteral("n2nM"), kMtu},
               {QStringLiteral("n2nU"), kRequestedId},
               {QStringLiteral("n2nG"), kRequestedId}},
              false);
}

void MqttThread::notifyTunnelUp(MQTTAsync client)
{
    QList<TunnelPeer> waiting;
    {
        std::lock_guard<std::mutex> lock(peerListMutex);
        // With nobody waiting the step ends here, which spares reading the interface addresses
        // every 10 ms.
        if (pcPeers.isEmpty() && phonePeers.isEmpty()) {
            return;
        }
    }
    QString ownAddress;
    {
        std::lock_guard<std::mutex> lock(requestMutex);
        ownAddress = ownVirtualIp;
    }
    // The tunnel counts as up once this desktop's tunnel address shows among the local addresses;
    // until then the peers stay queued for a later pass.
    if (ownAddress.isEmpty() || !localIpv4List().contains(ownAddress)) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(peerListMutex);
        // Copied and cleared under one lock, so each queued entry gets status "2" once, including
        // a peer added while the addresses were read.
        waiting = pcPeers + phonePeers;
        pcPeers.clear();
        phonePeers.clear();
    }
    for (const TunnelPeer& peer : qAsConst(waiting)) {
        publishTo(client, peer.id, peer.type,
                  {{QStringLiteral("type"), QStringLiteral("n2nStatus")}, {QStringLiteral("status"), "2"}}, true);
    }
}

void MqttThread::publishTo(MQTTAsync client, const QString& peerId, const QString& peerType, QJsonObject message,
                           bool answer)
{
    // Receivers find the sender by this member, as whenSenderListed does here; message is taken by
    // value so that it can be added.
    message.insert(QStringLiteral("clientId"), deviceId());
    const QString topic = QStringLiteral("presence/%1/%2/n2n").arg(peerId, peerType);
    // An answer carries handlers, so a failure reported later ends the session through
    // onSendFailure. A request has none: n2nStart and n2nStop wait on flags and time out instead.
    const int rc = answer ? publish(client, topic, message, &MqttThread::onSendSuccess, &MqttThread::onSendFailure)
                          : publish(client, topic, message, nullptr, nullptr);
    // An answer that can't go out ends the session.
    if (answer && rc != MQTTASYNC_SUCCESS) {
        running = false;
    }
}

void MqttThread::takePeerMessage(MQTTAsync client, const QByteArray& payload)
{
    const QJsonDocument document = QJsonDocument::fromJson(payload);
    if (!document.isObject()) {
        return;
    }
    const QJsonObject message = document.object();
    // A type that is missing or not text reads as "" and matches no branch, so such a message is
    // dropped. getIP and n2nIP, which make this desktop answer or join, need a listed sender
    // first; pcIP and n2nStatus are taken directly.
    const QString type = message.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("n2n")) {
        takeSupernode(message);
    } else if (type == QLatin1String("getIP")) {
        whenSenderListed(client, message, &MqttThread::answerGetIp);
    } else if (type == QLatin1String("pcIP")) {
        takePcIp(message);
    } else if (type == QLatin1String("n2nIP")) {
        whenSenderListed(client, message, &MqttThread::joinTunnel);
    } else if (type == QLatin1String("n2nStatus")) {
        takeStatus(message);
    } else if (type == QLatin1String("n2nClose")) {
        takeClose(client, message);
    }
}

void MqttThread::whenSenderListed(MQTTAsync client, const QJsonObject& message, PeerHandler handler)
{
    if (deviceMap.contains(memberText(message, "clientId"))) {
        handler(client, message);
        return;
    }
    bool listAsked = false;
    {
        std::lock_guard<std::mutex> lock(parkedMutex);
        // With 16 waiting, the 17th is dropped, which bounds what unlisted senders can pile up.
        if (parkedMessages.size() >= kParkedLimit) {
            qInfo() << "n2n: too many messages of unlisted devices; dropped one";
            return;
        }
        // The generation tells which list was current: of two messages parked at generation 3, the
        // first asks for a list and the second relies on that request.
        const int generation = devListGeneration;
        // One new list serves every message parked before it arrives.
        listAsked = std::any_of(parkedMessages.cbegin(), parkedMessages.cend(),
                                [generation](const ParkedMessage& parked) { return parked.generation == generation; });
        ParkedMessage parked{message, handler, generation, {}};
        parked.age.start();
        parkedMessages.append(parked);
    }
    if (!listAsked) {
        devListRequested = true;
    }
}

// A parked message has three ways to go: run once its sender is listed, dropped when a newer list
// is complete without the sender or 5 s (scaled) have passed, or kept for the next pass.
void MqttThread::runParkedMessages(MQTTAsync client)
{
    QList<ParkedMessage> ready;
    {
        std::lock_guard<std::mutex> lock(parkedMutex);
        for (auto parked = parkedMessages.begin(); parked != parkedMessages.end();) {
            const bool listed = deviceMap.contains(memberText(parked->message, "clientId"));
            // devListDone alone may belong to the list that was current when the message was
            // parked; the changed generation shows that a later answer has come in.
            const bool newerList = devListDone && devListGeneration != parked->generation;
            if (listed) {
                ready.append(*parked);
            } else if (newerList || parked->age.hasExpired(scaledMs(kParkedWaitMs))) {
                qInfo().noquote() << "n2n: dropped" << parked->message.value(QStringLiteral("type")).toString()
                                  << "of a device the account does not list";
            } else {
                ++parked;
                continue;
            }
            parked = parkedMessages.erase(parked);
        }
    }
    // Run after the lock is released, in order of arrival; a handler publishes, and the library's
    // threads can park further messages meanwhile.
    for (const ParkedMessage& parked : qAsConst(ready)) {
        parked.handler(client, parked.message);
    }
}

void MqttThread::takeSupernode(const QJsonObject& message)
{
    const QString supernodeIp = memberText(message, "n2nIP");
    const QString supernodePort = memberText(message, "n2nPort");
    const QString localIp = memberText(message, "localIP");
    // All three values are checked before the first is stored, so a bad message leaves the earlier
    // supernode and address as they were.
    if (!isIpv4Text(supernodeIp) || !isPortText(supernodePort) || !isIpv4Text(localIp)) {
        qInfo() << "n2n: supernode message with an unusable address ignored";
        return;
    }
    setN2nIp(supernodeIp);
    setN2nPort(supernodePort);
    {
        std::lock_guard<std::mutex> lock(requestMutex);
        ownVirtualIp = localIp;
    }
    qInfo().noquote() << "n2n super node info:" + supernodeIp + ":" + supernodePort + " n2n ip:" + localIp;
}

void MqttThread::answerGetIp(MQTTAsync client, const QJsonObject& message)
{
    const QString peerId = memberText(message, "clientId");
    const QString peerType = senderType(message, kPhoneType);
    if (peerType.isEmpty()) {
        return;
    }
    QString ownAddress;
    {
        std::lock_guard<std::mutex> lock(requestMutex);
        ownAddress = ownVirtualIp;
    }
    QJsonArray addresses;
    for (const QString& address : localIpv4List()) {
        addresses.append(QJsonObject{{QStringLiteral("ip"), address}});
    }
    const QJsonObject answer{{QStringLiteral("type"), QStringLiteral("pcIP")},
                             {QStringLiteral("servicePort"), QString::number(servicePort())},
                             {QStringLiteral("serviceIp"), ownAddress},
                             {QStringLiteral("n2nIP"), n2nIp()},
                             {QStringLiteral("n2nPort"), n2nPort()},
                             {QStringLiteral("pv"), QStringLiteral("13")},
                             {QStringLiteral("match"), matchedFlag() ? QStringLiteral("1") : QStringLiteral("0")},
                             {QStringLiteral("deviceIps"), addresses}};
    publishTo(client, peerId, peerType, answer, true);
    qInfo().noquote() << "mobile ip querry responce:" << QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

void MqttThread::joinTunnel(MQTTAsync client, const QJsonObject& message)
{
    const QString peerId = memberText(message, "clientId");
    // An untyped sender is addressed as a phone but not counted as one: it gets status "1" on the
    // phone topic, joins neither waiting list and so gets no status "2".
    const bool typed = message.contains(QStringLiteral("deviceType"));
    const QString peerType = senderType(message, kPhoneType);
    const QString sender = memberText(message, "n2nAddressSender");
    const QString peerPort = memberText(message, "servicePort");
    N2nConfig config;
    config.community = memberText(message, "n2nCommunity");
    config.encryptKey = memberText(message, "n2nEncryptKey");
    config.mtu = memberText(message, "n2nM");
    runAsThisUser(config);
    config.supernodeIp = memberText(message, "n2nIP");
    config.supernodePort = memberText(message, "n2nPort");
    config.virtualIp = memberText(message, "n2nAddressReceiver");
    if (peerType.isEmpty() || !isIpv4Text(sender) || !isIpv4Text(config.virtualIp) || !isIpv4Text(config.supernodeIp) ||
        !isPortText(config.supernodePort) || !isPortText(peerPort)) {
        qInfo() << "n2nIP with an unusable address ignored";
        return;
    }
    const bool forPhone = typed && isPhoneType(peerType);
    {
        std::lock_guard<std::mutex> lock(peerListMutex);
        // Supernode and MTU are left out of the comparison: a peer that differs in those alone
        // shares the tunnel, and its values replace tunnelConfig.
        const bool sameTunnel = config.community == tunnelConfig.community &&
                                config.encryptKey == tunnelConfig.encryptKey &&
                                config.virtualIp == tunnelConfig.virtualIp;
        if (!tunnelPeers.isEmpty() && !sameTunnel) {
            qCWarning(daemonLog) << "n2nIP refused: a tunnel with other parameters is up";
            // No answer goes out; a peer that runs n2nStart sees its wait for status "1" expire.
            return;
        }
        tunnelConfig = config;
        const TunnelPeer peer{peerId, peerType, forPhone};
        // A phone session holds one reference, however often the phone asks.
        const bool held = forPhone && std::any_of(tunnelPeers.cbegin(), tunnelPeers.cend(),
                                                  [&peerId](const TunnelPeer& other) { return other.id == peerId; });
        if (!held) {
            // A peer that is not a phone is counted for every n2nIP it sends, matching the start
            // queued below: two requests need two n2nClose "1" to clear.
            tunnelPeers.append(peer);
        }
        if (typed) {
            (forPhone ? phonePeers : pcPeers).append(peer);
        }
    }
    if (forPhone && !matchedFlag()) {
        const QString url = QStringLiteral("https://%1:%2").arg(sender, peerPort);
        setPeerUserName(sessionUserName());
        setAccountPairing(true);
        setRemotePeerUrl(url);
        setPeerClientId(peerId);
        qInfo().noquote() << "mobile ip responce:" << url;
    }
    queueStart(config, forPhone);
    // Status "1" says that the request was accepted and a start is queued; "2" follows from
    // notifyTunnelUp when the address is up.
    publishTo(client, peerId, peerType,
              {{QStringLiteral("type"), QStringLiteral("n2nStatus")}, {QStringLiteral("status"), QStringLiteral("1")}},
              true);
}

void MqttThread::takeStatus(const QJsonObject& message)
{
    const QString peerId = memberText(message, "clientId");
    const QString status = statusText(message);
    qInfo().noquote() << "n2nStatus host id: " + peerId.simplified() + " status: " + status.simplified();
    // The two flags are independent, so a "2" that overtakes the "1" is not lost: n2nStart finds
    // it set when it gets there. Other values are just logged.
    if (status == QLatin1String("1")) {
        setFlag(peerId, &MqttDevice::statusOneSeen, true);
    } else if (status == QLatin1String("2")) {
        setFlag(peerId, &MqttDevice::statusTwoSeen, true);
    }
}

void MqttThread::takeClose(MQTTAsync client, const QJsonObject& message)
{
    const QString command = memberText(message, "command");
    if (command == QLatin1String("1")) {
        whenSenderListed(client, message, &MqttThread::closeTunnel);
    } else if (command == QLatin1String("2") &&
               deviceMap.update(memberText(message, "clientId"),
                                [](MqttDevice& device) { device.closeAcked = true; })) {
        qInfo() << "n2n close success";
    }
}

void MqttThread::closeTunnel(MQTTAsync client, const QJsonObject& message)
{
    const QString peerId = memberText(message, "clientId");
    // Untyped closes are taken as a desktop's, unlike in answerGetIp and joinTunnel, where the
    // fallback is a phone.
    const QString peerType = senderType(message, kDeviceType);
    if (peerType.isEmpty()) {
        return;
    }
    // Acknowledged whether or not the peer is counted, so a close repeated after the last entry is
    // gone still gets its answer while no further stop is queued.
    publishTo(client, peerId, peerType,
              {{QStringLiteral("type"), QStringLiteral("n2nClose")}, {QStringLiteral("command"), QStringLiteral("2")}},
              true);
    std::optional<bool> stopForPhone;
    {
        std::lock_guard<std::mutex> lock(peerListMutex);
        const auto counted = std::find_if(tunnelPeers.begin(), tunnelPeers.end(),
                                          [&peerId](const TunnelPeer& peer) { return peer.id == peerId; });
        if (counted != tunnelPeers.end()) {
            stopForPhone = counted->forPhone;
            // One entry goes per close. A desktop counted twice keeps one entry, and with it the
            // check against tunnelConfig in joinTunnel, until its second close.
            tunnelPeers.erase(counted);
        }
    }
    if (stopForPhone) {
        std::lock_guard<std::mutex> lock(stopCountMutex);
        pendingStops.append(*stopForPhone);
    }
}
