// ScriptedPresence: the account's presence service and the desktop's peers, scripted on one MQTT client: answers the
// desktop's device query with the scripted peers, sends the "n2n" supernode message after each login, and lets each
// peer answer getIP, n2nIP and n2nClose "1" as its script says.
#pragma once

#include "mqttprobe.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <mutex>

struct ScriptedPeer
{
    QString id;
    QString type = QStringLiteral("pc_nexo");
    // pcIP answer to getIP
    QString serviceIp = QStringLiteral("10.99.0.2");
    QString servicePort = QStringLiteral("43210");
    bool answersGetIp = true;
    // n2nIP: status "1", then "2" when the peer's tunnel interface comes up
    bool acceptsTunnel = true;
    bool raisesTunnel = true;
    // n2nClose "1": acknowledged with "2"
    bool acknowledgesClose = true;
};

struct Supernode
{
    QString ip;
    QString port;
    // The desktop's address inside the tunnel
    QString localIp;
};

class ScriptedPresence
{
public:
    explicit ScriptedPresence(const QString& brokerAddress);

    // Connects and subscribes; false when the broker did not answer.
    bool start();
    void setPeers(const QList<ScriptedPeer>& peers);
    // Sent to the desktop's inbox after each login; none while ip is empty.
    void setSupernode(const Supernode& supernode);
    // Publishes a peer's message into the desktop's inbox.
    bool sendToDesktop(const QJsonObject& message);
    // The desktop id of the last login.
    QString desktopId() const;

private:
    void respond(const MqttProbe::Message& message);
    void answerPeerMessage(const ScriptedPeer& peer, const QJsonObject& message);
    QByteArray deviceList() const;

    std::unique_ptr<MqttProbe> m_client;
    mutable std::mutex m_mutex; // covers m_peers, m_supernode and m_desktopId
    QList<ScriptedPeer> m_peers;
    Supernode m_supernode;
    QString m_desktopId;
};
