// Peer search: filtering and grouping of the mDNS answers, and the device-list JSON.
#include "peersearch.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Turns the raw mDNS answers and the cloud's devices into the peers that the device list shows.
// The LAN pass filters each record, sorts what is left into three groups and collects the host ids
// in taken. The remote pass needs that set, so it has to run second: a device found both ways then
// shows once, with its LAN address. The JSON step keeps the order of the list it is given.
const QString kOnlyMe = QStringLiteral("0");
const QString kSameAccountOnly = QStringLiteral("1");

// A record the list shows: a recent protocol, another desktop with an address, willing to be found.
bool isListable(const MdnsDevice& device, const LanPeers& met, const QString& ownId, const QString& accountName)
{
    const QString pv = QString::fromUtf8(device.pv);
    const QString hostId = QString::fromUtf8(device.hostid);
    const QString onlyUid = QString::fromUtf8(device.onlyuid);
    if (pv.isEmpty() || protocolVersion(pv) < kMinPeerProtocolVersion) {
        return false;
    }
    // The taken test drops repeated answers: the first listable record of a host wins. A rejected
    // record never enters taken, so a later complete one from the same host can still pass.
    if (hostId.isEmpty() || hostId == ownId || met.taken.contains(hostId)) {
        return false;
    }
    // A sender whose service record never came has no port to reach.
    if (device.ip[0] == '\0' || device.port == 0) {
        return false;
    }
    if (onlyUid == kOnlyMe) {
        return false;
    }
    // With "1" the sender shows only to its own account, so never to a signed-out desktop. Any
    // other value, the empty one included, leaves it visible to everybody.
    return onlyUid != kSameAccountOnly || isSameAccountName(QString::fromUtf8(device.username), accountName);
}

FastTransPeer lanPeer(const MdnsDevice& device)
{
    return {QString::fromUtf8(device.hostid),
            QString::fromUtf8(device.devname),
            QString::fromUtf8(device.devtype),
            QStringLiteral("https://%1:%2").arg(QString::fromUtf8(device.ip)).arg(device.port),
            QString::fromUtf8(device.username),
            false};
}

} // namespace

bool isSameAccountName(const QString& peerName, const QString& accountName)
{
    // Without the empty test, a signed-out desktop and a peer that sends no name would count as
    // one account.
    return !peerName.isEmpty() && peerName == accountName;
}

int protocolVersion(const QString& pv)
{
    // toInt gives 0 on failure, so "13" passes the minimum of 13, while "12", "13.1" and "abc" do
    // not.
    return pv.toInt();
}

LanPeers selectLanPeers(const MdnsDevice* head, const QStringList& historyIds, const QString& ownId,
                        const QString& accountName)
{
    LanPeers met;
    for (const MdnsDevice* device = head; device; device = device->next) {
        if (!isListable(*device, met, ownId, accountName)) {
            continue;
        }
        const FastTransPeer peer = lanPeer(*device);
        met.taken.insert(peer.hostId);
        // The account is tested before the history, so a same-account peer that was sent to
        // earlier appears in sameAccount only.
        if (isSameAccountName(peer.userName, accountName)) {
            met.sameAccount.append(peer);
        } else if (historyIds.contains(peer.hostId)) {
            met.known.append(peer);
        } else {
            met.unknown.append(peer);
        }
    }
    return met;
}

QList<FastTransPeer> selectRemotePeers(const QList<MqttDevice>& devices, const QSet<QString>& taken,
                                       const QString& ownId)
{
    QList<FastTransPeer> peers;
    for (const MqttDevice& device : devices) {
        if (taken.contains(device.deviceId) || device.deviceId == ownId ||
            protocolVersion(device.pv) < kMinPeerProtocolVersion) {
            continue;
        }
        // The url stays empty because a remote peer has no LAN address; viaN2n tells the reader of
        // the list so.
        peers.append({device.deviceId, device.deviceName, device.deviceType, QString(), QString(), true});
    }
    return peers;
}

QString deviceListJson(const QList<FastTransPeer>& peers)
{
    QJsonArray devices;
    for (const FastTransPeer& peer : peers) {
        devices.append(QJsonObject{{QStringLiteral("devHostId"), peer.hostId},
                                   {QStringLiteral("devName"), peer.name},
                                   {QStringLiteral("devType"), peer.type},
                                   {QStringLiteral("devHostName"), peer.url},
                                   {QStringLiteral("n2nConnection"), peer.viaN2n}});
    }
    return QString::fromUtf8(QJsonDocument(devices).toJson(QJsonDocument::Indented));
}
