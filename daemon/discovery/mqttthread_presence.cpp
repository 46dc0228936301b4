// MqttThread: the login, the device-list exchange and the answers to getIP.
#include "mqttthread.h"

#include "mqttthread_p.h"
#include "utils/localaddresses.h"
#include "utils/logtext.h"
#include "utils/processvalues.h"
#include "utils/systemreaders.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSysInfo>

#include <optional>

namespace {

// Used in this session's own inbox topic, the login and getIP, so the type others are told and the
// topic this session listens on stay the same.
const QString kDeviceType = QStringLiteral("pc_nexo");
const QString kProtocolVersion = QStringLiteral("13");

QJsonArray addressArray(const QStringList& addresses)
{
    QJsonArray array;
    for (const QString& address : addresses) {
        array.append(QJsonObject{{QStringLiteral("ip"), address}});
    }
    return array;
}

// The id goes out under two keys, clientId and deviceId. Any wanDiscovered() value other than 1 is
// sent as visible "0".
QJsonObject loginMessage()
{
    return QJsonObject{{QStringLiteral("clientId"), deviceId()},
                       {QStringLiteral("tesselId"), sessionUserName()},
                       {QStringLiteral("deviceId"), deviceId()},
                       {QStringLiteral("deviceType"), kDeviceType},
                       {QStringLiteral("deviceName"), QSysInfo::machineHostName()},
                       {QStringLiteral("deviceIps"), addressArray(physicalIpv4List())},
                       {QStringLiteral("visible"), wanDiscovered() == 1 ? QStringLiteral("1") : QStringLiteral("0")},
                       {QStringLiteral("version"), kProtocolVersion}};
}

// The device an element of a device-list answer describes; nothing for an element to leave out.
std::optional<MqttDevice> listedDevice(const QJsonValue& element)
{
    const QJsonObject object = element.toObject();
    // Going through QVariant accepts a number as well as a string, so 1 and "1" both count. A
    // missing deviceStatus reads as 0 and drops the element, while a missing searchedMode reads as
    // empty text and keeps it.
    if (!element.isObject() || object.value(QStringLiteral("deviceStatus")).toVariant().toInt() == 0 ||
        object.value(QStringLiteral("searchedMode")).toVariant().toString() == QLatin1String("0")) {
        return std::nullopt;
    }
    MqttDevice device;
    device.deviceId = object.value(QStringLiteral("deviceId")).toString();
    device.deviceName = object.value(QStringLiteral("deviceName")).toString();
    device.deviceType = object.value(QStringLiteral("deviceType")).toString();
    // Both values become levels of the topic sendGetIP() publishes to; a separator or wildcard in
    // them would make it a different or invalid topic.
    if (!isTopicLevel(device.deviceId) || !isTopicLevel(device.deviceType)) {
        qInfo() << "MQTT: a listed device without a usable id or type is left out";
        return std::nullopt;
    }
    return device;
}

// Passes no response options, so no callback reports the outcome and callers carry on at once.
void unsubscribe(MQTTAsync client, const QString& topic)
{
    MQTTAsync_unsubscribe(client, topic.toLatin1().constData(), nullptr);
}

} // namespace

// With the id abc this gives presence/abc/pc_nexo/n2n, the same pattern sendGetIP() fills with a
// peer's id and type.
QString MqttThread::inboxTopic()
{
    return QStringLiteral("presence/%1/%2/n2n").arg(deviceId(), kDeviceType);
}

// Subscribed to for one exchange at a time: requestDeviceList() subscribes, and takeDeviceList()
// or onQueryFailure() unsubscribes.
QString MqttThread::devListTopic()
{
    return QStringLiteral("presence/%1/devicelist").arg(deviceId());
}

void MqttThread::publishLogin(void* context, MQTTAsync_successData*)
{
    if (stopping) {
        return;
    }
    inboxSubscribed = true;
    // A login that can't even be handed to the client library gets no callback, so the session is
    // ended here through running.
    if (publish(context, QStringLiteral("presence/device/login"), loginMessage(), &MqttThread::onSendSuccess,
                &MqttThread::onSendFailure) != MQTTASYNC_SUCCESS) {
        running = false;
    }
}

void MqttThread::requestDeviceList(MQTTAsync client)
{
    // Reads and clears the request in one atomic step, so one request starts one exchange, and a
    // request made after this point stays set for the next call.
    if (!devListRequested.exchange(false)) {
        return;
    }
    // Lowered before subscribing, because the failure callback may raise it from the library's
    // thread; lowering it afterwards could wipe out that result.
    devListDone = false;
    deviceMap.clear();
    MQTTAsync_responseOptions options = MQTTAsync_responseOptions_initializer;
    options.onSuccess = &MqttThread::onDevListSubscribed;
    options.onFailure = &MqttThread::onDevListSubscribeFailure;
    // The callbacks get the client as their context; onDevListSubscribed() needs it to publish the
    // query.
    options.context = client;
    if (MQTTAsync_subscribe(client, devListTopic().toLatin1().constData(), 1, &options) != MQTTASYNC_SUCCESS) {
        devListDone = true;
    }
}

// The query waits for the confirmed subscription, since an answer published before that could be
// missed. It has no success callback: the exchange goes on when the list reaches takeDeviceList().
void MqttThread::onDevListSubscribed(void* context, MQTTAsync_successData*)
{
    if (stopping) {
        return;
    }
    qInfo() << "MQTT:Subscribe succeeded";
    const QJsonObject query{{QStringLiteral("clientId"), deviceId()},
                            {QStringLiteral("tesselId"), sessionUserName()},
                            {QStringLiteral("deviceId"), deviceId()},
                            {QStringLiteral("queryType"), QStringLiteral("all")}};
    publish(context, QStringLiteral("presence/device/query"), query, nullptr, &MqttThread::onQueryFailure);
}

// Ends the exchange with an empty map, so whoever waits for devListDone isn't left waiting. The
// library may pass no response, and then the code is logged as 0.
void MqttThread::onDevListSubscribeFailure(void*, MQTTAsync_failureData* response)
{
    if (stopping) {
        return;
    }
    qCWarning(daemonLog).noquote()
        << QStringLiteral("MQTT:Subscribe devlist failed, rc %1").arg(response ? response->code : 0);
    deviceMap.clear();
    devListDone = true;
}

void MqttThread::onQueryFailure(void* context, MQTTAsync_failureData*)
{
    if (stopping) {
        return;
    }
    qCWarning(daemonLog) << "MQTT:Message send failed";
    deviceMap.clear();
    // Unlike a failed subscribe, a failed query leaves a live subscription behind, which has to be
    // dropped.
    unsubscribe(context, devListTopic());
    devListDone = true;
}

void MqttThread::onGetIpFailure(void*, MQTTAsync_failureData* response)
{
    if (stopping) {
        return;
    }
    qCWarning(daemonLog) << "MQTT:Message send failed";
    QString deviceId;
    if (response) {
        std::lock_guard<std::mutex> lock(getIpMutex);
        // take() also removes the entry. A token that isn't in the map, such as one from an
        // earlier list, yields an empty id. The lock covers just this lookup and is released
        // before the device map is updated.
        deviceId = getIpTokens.take(response->token);
    }
    // Only the device that can't be asked counts as answered, with no protocol version.
    deviceMap.update(deviceId, [](MqttDevice& device) {
        device.answered = true;
        device.pv = QStringLiteral("0");
    });
    finishDevListIfAnswered();
}

void MqttThread::sendGetIP(MQTTAsync client, const QString& peerId, const QString& peerType)
{
    const QJsonObject message{{QStringLiteral("type"), QStringLiteral("getIP")},
                              {QStringLiteral("clientId"), deviceId()},
                              {QStringLiteral("deviceType"), kDeviceType}};
    int token = 0;
    // The two-argument arg() fills both places in one pass, so a "%2" inside a peer id is not
    // replaced by the type.
    if (publish(client, QStringLiteral("presence/%1/%2/n2n").arg(peerId, peerType), message, nullptr,
                &MqttThread::onGetIpFailure, &token) == MQTTASYNC_SUCCESS) {
        std::lock_guard<std::mutex> lock(getIpMutex);
        // The failure callback is given a token but no device id; this entry leads
        // onGetIpFailure() back to the peer.
        getIpTokens.insert(token, peerId);
    }
}

void MqttThread::takeDeviceList(MQTTAsync client, const QByteArray& payload)
{
    const QJsonDocument document = QJsonDocument::fromJson(payload);
    // A payload that isn't a JSON array changes nothing: the map, devListDone and the subscription
    // stay as they were.
    if (!document.isArray()) {
        return;
    }
    QList<MqttDevice> asked;
    QMap<QString, MqttDevice> devices;
    for (const QJsonValue& element : document.array()) {
        if (const std::optional<MqttDevice> device = listedDevice(element)) {
            devices.insert(device->deviceId, *device);
            asked.append(*device);
        }
    }
    // The new map must be in place before the first getIP goes out, so that a quick answer finds
    // its device.
    deviceMap.replace(devices);
    ++devListGeneration;
    {
        std::lock_guard<std::mutex> lock(getIpMutex);
        // Tokens of the previous list are forgotten, so a late failure from that round can't mark
        // a device of this one as answered.
        getIpTokens.clear();
    }
    // Nobody to wait for.
    if (devices.isEmpty()) {
        devListDone = true;
    }
    // From here devListDone depends on the answers: each pcIP or failed send marks one device, and
    // the last one completes the list.
    for (const MqttDevice& device : asked) {
        sendGetIP(client, device.deviceId, device.deviceType);
    }
    unsubscribe(client, devListTopic());
}

void MqttThread::takePcIp(const QJsonObject& message)
{
    const auto text = [&message](const char* key) { return memberText(message, key); };
    // A peer without a tunnel yet sends empty tunnel addresses; anything else must be an address.
    const auto emptyOr = [](bool (*valid)(const QString&), const QString& value) {
        return value.isEmpty() || valid(value);
    };
    // One bad value rejects the whole message and leaves the device unanswered. With servicePort
    // 8080, empty tunnel fields pass, but an n2nPort of 70000 does not; an empty servicePort is
    // refused too.
    if (!isPortText(text("servicePort")) || !emptyOr(isIpv4Text, text("serviceIp")) ||
        !emptyOr(isIpv4Text, text("n2nIP")) || !emptyOr(isPortText, text("n2nPort"))) {
        qInfo() << "pcIP with an unusable address ignored";
        return;
    }
    deviceMap.update(text("clientId"), [&text](MqttDevice& device) {
        device.servicePort = text("servicePort");
        device.n2nIP = text("n2nIP");
        device.n2nPort = text("n2nPort");
        device.serviceIp = text("serviceIp");
        device.pv = text("pv");
        device.answered = true;
        // Tells a real answer from a failed getIP, which sets answered but not this flag.
        device.pcIpReceived = true;
    });
    finishDevListIfAnswered();
}

// Runs after each device update. With three devices, two pcIP messages and one failed getIP
// complete the list.
void MqttThread::finishDevListIfAnswered()
{
    if (deviceMap.allAnswered()) {
        devListDone = true;
    }
}
