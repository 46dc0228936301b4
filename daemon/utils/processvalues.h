// Values the daemon's threads hand to each other, under one process-wide mutex; getters return copies.
#pragma once

#include <QMetaType>
#include <QString>

// Parameters of an n2n tunnel: what the cloud session decided, handed whole to the edge glue.
struct N2nConfig
{
    QString community;
    QString encryptKey;
    QString mtu;
    QString uid;
    QString gid;
    QString supernodeIp;
    QString supernodePort;
    QString virtualIp;
};
Q_DECLARE_METATYPE(N2nConfig)

void setAccountPairing(bool viaAccount);
bool isAccountPairing();

void setPeerUserName(const QString& name);
QString peerUserName();

// Whether the peer's account is the desktop's own; never for an empty name on either side.
bool isSameAccount();

void setDeviceId(const QString& id);
QString deviceId();

void setPeerClientId(const QString& id);
QString peerClientId();

void setServicePort(int port);
int servicePort();

void setN2nIp(const QString& ip);
QString n2nIp();

void setN2nPort(const QString& port);
QString n2nPort();

void setRemotePeerUrl(const QString& url);
QString remotePeerUrl();

void setMatchedFlag(bool matched);
bool matchedFlag();
