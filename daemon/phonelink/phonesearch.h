// PhoneSearch: who on the local network announces the phone protocol's service.
#pragma once

#include <QList>
#include <QString>

class TransportStop;

// A device that answered an mDNS query for the phone protocol's service.
struct AnnouncedDevice
{
    QString hostId;
    QString address; // IPv4, dotted
    quint16 port = 0;
};

class PhoneSearch
{
public:
    virtual ~PhoneSearch() = default;
    // The devices that answered within timeoutMs, in the order of their answers; blocks the calling worker until
    // then or until the stop.
    virtual QList<AnnouncedDevice> announcedDevices(int timeoutMs, const TransportStop& stop) = 0;
};
