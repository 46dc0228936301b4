// What the transport service's threads need of the daemon's central object.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

class PeerDirectory;
class QObject;
class UserQuestions;

// Every member but transParent may be called from worker and server threads: the values come back whole.
// A device that answered an mDNS query for the phone protocol's service.
struct AnnouncedDevice
{
    QString hostId;
    QString address; // IPv4, dotted
    quint16 port = 0;
};

class TransServiceHost
{
public:
    // Session status: 0 new, 1 waiting for a phone, 2 connecting, 4 matched.
    enum SessionStatus
    {
        StatusNew = 0,
        StatusWaiting = 1,
        StatusConnecting = 2,
        StatusMatched = 4
    };
    // Context of an interrupt that the phone started.
    static constexpr quint64 PhoneInterruptContext = 3;

    virtual ~TransServiceHost() = default;
    virtual QObject* transParent() = 0;
    // True while a phone is matched.
    virtual bool checkMatched() = 0;
    virtual int sessionStatus() const = 0;
    // Transfer loops stop at their next block while it is set.
    virtual bool isInterrupted() const = 0;
    // The desktop's host id and key, which sign the desktop's requests.
    virtual QString hostId() const = 0;
    virtual QString authKey() const = 0;
    // The key the phone sent in its last grant request, which signs its requests; empty before the first one.
    virtual QString phoneKey() const = 0;
    // The paired phone's host id and base URL ("https://<address>:<port>").
    virtual QString phoneHostId() const = 0;
    virtual QString phoneUrl() const = 0;
    // SHA-256 of the certificate the phone presented at the desktop's grant of this session; empty before it.
    virtual QByteArray phonePin() const = 0;
    // The check code of the pairing text, and whether a phone may pair with it now.
    virtual QString getCheckCode() = 0;
    virtual bool qrPairingAllowed() const = 0;
    // Questions to the desktop user that phone requests wait on.
    virtual UserQuestions& userQuestions() = 0;
    // Asks the local network who offers the phone protocol's service, blocking up to timeoutMs.
    virtual QList<AnnouncedDevice> queryAnnouncedDevices(int timeoutMs) = 0;
    // Whether the fast-transfer history store opened.
    virtual bool fastTransHistoryOpen() = 0;
    // The peer computers of fast transfers.
    virtual PeerDirectory& peerDirectory() = 0;
};
