// ScriptedPresence: the account's presence service and the desktop's peers, scripted on one MQTT client: answers a
// desktop's device query with the scripted peers and the other desktops that logged in, sends the "n2n" supernode
// message after each login, and lets each peer answer getIP, n2nIP and n2nClose "1" as its script says.
#pragma once

#include "mqttprobe.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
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
    // The address inside the tunnel that this desktop's supernode message names instead of the supernode's localIp.
    void setTunnelAddress(const QString& desktopId, const QString& localIp);
    // Publishes a peer's message into the inbox of the desktop that logged in last.
    bool sendToDesktop(const QJsonObject& message);
    // The desktop id of the last login.
    QString desktopId() const;

private:
    void respond(const MqttProbe::Message& message);
    void welcome(const QJsonObject& login);
    void answerPeerMessage(const ScriptedPeer& peer, const QJsonObject& message);
    bool sendTo(const QString& desktopId, const QJsonObject& message);
    QByteArray deviceList(const QString& askerId) const;

    std::unique_ptr<MqttProbe> m_client;
    mutable std::mutex m_mutex; // covers the members below
    QList<ScriptedPeer> m_peers;
    Supernode m_supernode;
    QMap<QString, QString> m_tunnelAddresses;
    // Login messages by desktop id
    QMap<QString, QJsonObject> m_desktops;
    QString m_desktopId;
};
