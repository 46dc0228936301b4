// What the transport service's threads need of the daemon's central object.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QObject;

// What the transport services ask of the daemon's central object: values only, never a service or a wait. Every
// member but transParent may be called from worker and server threads: the values come back whole.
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
    // Whether the fast-transfer history store opened.
    virtual bool fastTransHistoryOpen() = 0;
};
