// ScriptedPresence: answers on the MQTT library's thread, from the script in force when a message arrives.
#include "scriptedpresence.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

QJsonObject json(const QByteArray& payload)
{
    return QJsonDocument::fromJson(payload).object();
}

QString inboxOf(const QString& id, const QString& type)
{
    return QStringLiteral("presence/%1/%2/n2n").arg(id, type);
}

} // namespace

ScriptedPresence::ScriptedPresence(const QString& brokerAddress) : m_client(std::make_unique<MqttProbe>(brokerAddress))
{
    m_client->setResponder([this](MqttProbe&, const MqttProbe::Message& message) { respond(message); });
}

bool ScriptedPresence::start()
{
    return m_client->connect() && m_client->subscribe(QStringLiteral("presence/device/+")) &&
           m_client->subscribe(QStringLiteral("presence/+/+/n2n"));
}

void ScriptedPresence::setPeers(const QList<ScriptedPeer>& peers)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_peers = peers;
}

void ScriptedPresence::setSupernode(const Supernode& supernode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_supernode = supernode;
}

QString ScriptedPresence::desktopId() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_desktopId;
}

bool ScriptedPresence::sendToDesktop(const QJsonObject& message)
{
    return m_client->publish(inboxOf(desktopId(), QStringLiteral("pc_nexo")), QJsonDocument(message).toJson());
}

QByteArray ScriptedPresence::deviceList() const
{
    QJsonArray devices;
    for (const ScriptedPeer& peer : m_peers) {
        devices.append(QJsonObject{{"deviceId", peer.id},
                                   {"deviceName", "desk " + peer.id},
                                   {"deviceType", peer.type},
                                   {"deviceStatus", 1},
                                   {"searchedMode", "1"}});
    }
    return QJsonDocument(devices).toJson();
}

void ScriptedPresence::respond(const MqttProbe::Message& message)
{
    const QJsonObject payload = json(message.payload);
    std::unique_lock<std::mutex> lock(m_mutex);
    if (message.topic == QLatin1String("presence/device/login")) {
        m_desktopId = payload.value("deviceId").toString();
        const Supernode supernode = m_supernode;
        lock.unlock();
        if (!supernode.ip.isEmpty()) {
            sendToDesktop({{"type", "n2n"},
                           {"n2nIP", supernode.ip},
                           {"n2nPort", supernode.port},
                           {"localIP", supernode.localIp}});
        }
        return;
    }
    if (message.topic == QLatin1String("presence/device/query")) {
        const QString topic = QStringLiteral("presence/%1/devicelist").arg(payload.value("clientId").toString());
        const QByteArray list = deviceList();
        lock.unlock();
        m_client->publish(topic, list);
        return;
    }
    // Only the desktop's messages to a scripted peer get an answer.
    const QString peerId = message.topic.section(QLatin1Char('/'), 1, 1);
    if (payload.value("clientId").toString() != m_desktopId) {
        return;
    }
    for (const ScriptedPeer& peer : qAsConst(m_peers)) {
        if (peer.id == peerId) {
            const ScriptedPeer script = peer;
            lock.unlock();
            answerPeerMessage(script, payload);
            return;
        }
    }
}

void ScriptedPresence::answerPeerMessage(const ScriptedPeer& peer, const QJsonObject& message)
{
    const QString type = message.value("type").toString();
    QList<QJsonObject> answers;
    if (type == QLatin1String("getIP") && peer.answersGetIp) {
        answers.append({{"type", "pcIP"},
                        {"servicePort", peer.servicePort},
                        {"serviceIp", peer.serviceIp},
                        {"n2nIP", "203.0.113.7"},
                        {"n2nPort", "7654"},
                        {"pv", "13"},
                        {"match", "0"}});
    } else if (type == QLatin1String("n2nIP") && peer.acceptsTunnel) {
        answers.append({{"type", "n2nStatus"}, {"status", "1"}});
        if (peer.raisesTunnel) {
            answers.append({{"type", "n2nStatus"}, {"status", "2"}});
        }
    } else if (type == QLatin1String("n2nClose") && message.value("command").toString() == QLatin1String("1") &&
               peer.acknowledgesClose) {
        answers.append({{"type", "n2nClose"}, {"deviceType", peer.type}, {"command", "2"}});
    }
    for (QJsonObject answer : qAsConst(answers)) {
        answer.insert("clientId", peer.id);
        sendToDesktop(answer);
    }
}
