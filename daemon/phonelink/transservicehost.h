// What the transport service's threads need of the daemon's central object.
#pragma once

#include <QString>
#include <QtGlobal>

class QObject;

// Every member but transParent may be called from worker and server threads: the values come back whole.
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
    // Whether the fast-transfer history store opened.
    virtual bool fastTransHistoryOpen() = 0;
    // The cancel set of transfers: a pause or a cancel marks the task id; the transfer that meets the mark
    // removes it.
    virtual bool isCancelled(quint64 taskId) const = 0;
    virtual void setCancelFlag(bool add, quint64 taskId) = 0;
    // Drops the queued thumbnail jobs of a view and forgets the thumbnail paths asked for so far.
    virtual void cancelThumbnailTasks(quint64 context) = 0;
};
