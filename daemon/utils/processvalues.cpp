// Process-wide values under one mutex.
#include "processvalues_p.h"

// Holds the one store that the daemon's threads share and the accessors over it. Nearly all of
// them go through readValue() or writeValue(), which lock the mutex for a single copy. Separate
// calls are therefore not one snapshot: between setN2nIp() and setN2nPort() another thread can
// read the new address with the old port.
ProcessValues& processValues()
{
    static ProcessValues instance;
    return instance;
}

void setAccountPairing(bool viaAccount)
{
    writeValue(&ProcessValues::accountPairing, viaAccount);
}

bool isAccountPairing()
{
    return readValue(&ProcessValues::accountPairing);
}

void setPeerUserName(const QString& name)
{
    writeValue(&ProcessValues::peerUserName, name);
}

QString peerUserName()
{
    return readValue(&ProcessValues::peerUserName);
}

bool isSameAccount()
{
    // Locks by hand so that both names are compared in one state. readValue() cannot be called
    // while this lock is held, because the mutex is not recursive.
    ProcessValues& values = processValues();
    QMutexLocker lock(&values.mutex);
    // Both names start empty and would compare equal, so an unknown peer must be ruled out first.
    // The account name is the last one stored; nothing is asked here.
    return !values.peerUserName.isEmpty() && values.peerUserName == values.accountUserName;
}

void setDeviceId(const QString& id)
{
    writeValue(&ProcessValues::deviceId, id);
}

QString deviceId()
{
    return readValue(&ProcessValues::deviceId);
}

void setPeerClientId(const QString& id)
{
    writeValue(&ProcessValues::peerClientId, id);
}

QString peerClientId()
{
    return readValue(&ProcessValues::peerClientId);
}

void setServicePort(int port)
{
    writeValue(&ProcessValues::servicePort, port);
}

int servicePort()
{
    return readValue(&ProcessValues::servicePort);
}

void setN2nIp(const QString& ip)
{
    writeValue(&ProcessValues::n2nIp, ip);
}

QString n2nIp()
{
    return readValue(&ProcessValues::n2nIp);
}

void setN2nPort(const QString& port)
{
    writeValue(&ProcessValues::n2nPort, port);
}

QString n2nPort()
{
    return readValue(&ProcessValues::n2nPort);
}

void setRemotePeerUrl(const QString& url)
{
    writeValue(&ProcessValues::remotePeerUrl, url);
}

QString remotePeerUrl()
{
    return readValue(&ProcessValues::remotePeerUrl);
}

void setMatchedFlag(bool matched)
{
    writeValue(&ProcessValues::matched, matched);
}

bool matchedFlag()
{
    return readValue(&ProcessValues::matched);
}
