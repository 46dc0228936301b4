// ScriptedPresence: answers on the MQTT library's thread, from the script in force when a message arrives.
#include "scriptedpresence.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Plays the presence service and its peers by reacting to MQTT messages. Each message enters
// respond, which sends logins to welcome, answers device queries with a list, and passes a
// desktop's message to a scripted peer on to answerPeerMessage. The script and the known desktops
// are shared with the test's thread under m_mutex. Handlers copy what they need under that lock
// and release it before they publish.
QJsonObject json(const QByteArray& payload)
{
    return QJsonDocument::fromJson(payload).object();
}

// Id "d1" and type "pc_nexo" give "presence/d1/pc_nexo/n2n". Both values go in with one arg call,
// so a percent sign in the id is not taken for a place marker.
QString inboxOf(const QString& id, const QString& type)
{
    return QStringLiteral("presence/%1/%2/n2n").arg(id, type);
}

} // namespace

ScriptedPresence::ScriptedPresence(const QString& brokerAddress) : m_client(std::make_unique<MqttProbe>(brokerAddress))
{
    // Set before start connects, so no message can arrive without a responder.
    m_client->setResponder([this](MqttProbe&, const MqttProbe::Message& message) { respond(message); });
}

bool ScriptedPresence::start()
{
    // Stops at the first step that fails. The first pattern brings logins and queries, the second
    // the messages to every inbox.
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

void ScriptedPresence::setTunnelAddress(const QString& desktopId, const QString& localIp)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tunnelAddresses.insert(desktopId, localIp);
}

bool ScriptedPresence::sendToDesktop(const QJsonObject& message)
{
    // desktopId has released the lock by the time sendTo runs. Before the first login the id is
    // empty, and so is that level of the topic.
    return sendTo(desktopId(), message);
}

// Takes no lock itself. The inbox type is fixed, whatever deviceType the desktop logged in with.
bool ScriptedPresence::sendTo(const QString& desktopId, const QJsonObject& message)
{
    return m_client->publish(inboxOf(desktopId, QStringLiteral("pc_nexo")), QJsonDocument(message).toJson());
}

// The caller must hold m_mutex; locking here as well would deadlock, since std::mutex is not
// recursive.
QByteArray ScriptedPresence::deviceList(const QString& askerId) const
{
    QJsonArray devices;
    for (const ScriptedPeer& peer : m_peers) {
        devices.append(QJsonObject{{"deviceId", peer.id},
                                   {"deviceName", "desk " + peer.id},
                                   {"deviceType", peer.type},
                                   {"deviceStatus", 1},
                                   {"searchedMode", "1"}});
    }
    for (auto desktop = m_desktops.cbegin(); desktop != m_desktops.cend(); ++desktop) {
        // A desktop is not told of itself. The scripted peers above are listed without this check.
        if (desktop.key() != askerId) {
            devices.append(QJsonObject{{"deviceId", desktop.key()},
                                       {"deviceName", desktop->value("deviceName")},
                                       {"deviceType", desktop->value("deviceType")},
                                       {"deviceStatus", 1},
                                       {"searchedMode", desktop->value("visible")}});
        }
    }
    return QJsonDocument(devices).toJson();
}

void ScriptedPresence::welcome(const QJsonObject& login)
{
    const QString id = login.value("deviceId").toString();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_desktopId = id;
    // A repeated login replaces the earlier message, so the list shows the latest name and
    // visibility.
    m_desktops.insert(id, login);
    const Supernode supernode = m_supernode;
    const QString localIp = m_tunnelAddresses.value(id, supernode.localIp);
    lock.unlock();
    if (!supernode.ip.isEmpty()) {
        sendTo(id, {{"type", "n2n"}, {"n2nIP", supernode.ip}, {"n2nPort", supernode.port}, {"localIP", localIp}});
    }
}

void ScriptedPresence::respond(const MqttProbe::Message& message)
{
    const QJsonObject payload = json(message.payload);
    if (message.topic == QLatin1String("presence/device/login")) {
        // Called before the lock is taken, because welcome locks the mutex itself.
        welcome(payload);
        return;
    }
    const QString senderId = payload.value("clientId").toString();
    std::unique_lock<std::mutex> lock(m_mutex);
    if (message.topic == QLatin1String("presence/device/query")) {
        const QByteArray list = deviceList(senderId);
        lock.unlock();
        m_client->publish(QStringLiteral("presence/%1/devicelist").arg(senderId), list);
        return;
    }
    // Only a desktop's messages to a scripted peer get an answer.
    const QString peerId = message.topic.section(QLatin1Char('/'), 1, 1);
    // The inbox pattern also matches what this client publishes to desktops. The supernode message
    // has no clientId and a scripted answer has the peer's, so neither passes unless a desktop
    // logged in under that id.
    if (!m_desktops.contains(senderId)) {
        return;
    }
    for (const ScriptedPeer& peer : qAsConst(m_peers)) {
        if (peer.id == peerId) {
            // Copied before the unlock, because setPeers may replace the list that peer refers to.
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
        // Status "1" goes out before "2". Without raisesTunnel only "1" is sent; without
        // acceptsTunnel, raisesTunnel has no effect.
        answers.append({{"type", "n2nStatus"}, {"status", "1"}});
        if (peer.raisesTunnel) {
            answers.append({{"type", "n2nStatus"}, {"status", "2"}});
        }
    } else if (type == QLatin1String("n2nClose") && message.value("command").toString() == QLatin1String("1") &&
               peer.acknowledgesClose) {
        // Only command "1" is answered, so a "2" from the desktop does not start another exchange.
        answers.append({{"type", "n2nClose"}, {"deviceType", peer.type}, {"command", "2"}});
    }
    // Each answer is a copy, to which the peer's id is added as sender. It goes to the desktop
    // that asked, which need not be the last one logged in.
    for (QJsonObject answer : qAsConst(answers)) {
        answer.insert("clientId", peer.id);
        sendTo(message.value("clientId").toString(), answer);
    }
}
