// MqttDevice: one device of the account's cloud device list and the progress of the exchanges with it.
#pragma once

#include <QString>

struct MqttDevice
{
    QString deviceId;
    QString deviceName;
    QString deviceType;
    QString servicePort;
    QString n2nIP;
    QString n2nPort;
    QString serviceIp;
    bool answered = false;
    QString pv = QStringLiteral("0");
    bool statusTwoSeen = false;
    bool statusOneSeen = false;
    bool closeAcked = false;
    bool pcIpReceived = false;
};
