// Peer search: which answering devices the device list shows, in which group, and the list's JSON text.
#pragma once

#include "mdnsdevice.h"
#include "mqttdevice.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// A computer (or phone) that fast transfer can send to.
struct FastTransPeer
{
    QString hostId;
    QString name;
    QString type;
    QString url; // "https://<IPv4>:<port>"; empty for a remote peer
    QString userName;
    bool viaN2n = false;
};

// The LAN devices one search lets through, grouped as the device list orders them.
struct LanPeers
{
    QList<FastTransPeer> sameAccount;
    QList<FastTransPeer> known;   // other accounts, in the history
    QList<FastTransPeer> unknown; // other accounts, not in the history
    QSet<QString> taken;          // host ids of every peer above
};

// Devices older than this protocol version can't take a fast transfer.
constexpr int kMinPeerProtocolVersion = 13;

// Walks the query's list from head. historyIds: host ids this desktop sent to; ownId: this desktop's device id;
// accountName: its account user name, empty when signed out.
LanPeers selectLanPeers(const MdnsDevice* head, const QStringList& historyIds, const QString& ownId,
                        const QString& accountName);
// The cloud's devices the list shows after the same-account LAN peers: not taken by the LAN, not this desktop, and
// of a recent protocol (a device that hasn't answered yet has pv "0").
QList<FastTransPeer> selectRemotePeers(const QList<MqttDevice>& devices, const QSet<QString>& taken,
                                       const QString& ownId);
// Both names set and equal; a signed-out desktop shares no account.
bool isSameAccountName(const QString& peerName, const QString& accountName);
// Text that is no number reads as 0.
int protocolVersion(const QString& pv);
// The indented JSON array the dock applet reads.
QString deviceListJson(const QList<FastTransPeer>& peers);
