// The store behind processvalues.h, shared with the readers and paths that refresh some of its values.
#pragma once

#include "processvalues.h"

#include <QMutex>

struct ProcessValues
{
    QMutex mutex; // covers every member below
    QString phoneName;
    bool accountPairing = false;
    QString peerUserName;
    QString accountUserName;
    QString deviceId = QStringLiteral("nexo");
    QString peerClientId = QStringLiteral("nexo");
    int servicePort = 0;
    QString n2nIp;
    QString n2nPort;
    QString remotePeerUrl;
    bool matched = false;
    int lanDiscovered = 1;
    int wanDiscovered = 0;
};

ProcessValues& processValues();

// Copies or replaces one member under the store's mutex.
template <typename T> T readValue(T ProcessValues::*member)
{
    ProcessValues& values = processValues();
    QMutexLocker lock(&values.mutex);
    return values.*member;
}

template <typename T> void writeValue(T ProcessValues::*member, const T& value)
{
    ProcessValues& values = processValues();
    QMutexLocker lock(&values.mutex);
    values.*member = value;
}
