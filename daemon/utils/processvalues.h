// Values the daemon's threads hand to each other, under one process-wide mutex; getters return copies.
#pragma once

#include <QString>

// Parameters of the n2n tunnel, written by the cloud session and read when a tunnel starts.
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

void setDeviceId(const QString& id);
QString deviceId();
// Replaces all eight fields in one step.
void setN2nConfig(const N2nConfig& config);
N2nConfig n2nConfig();
