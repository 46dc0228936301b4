// JobLink: what a transfer job uses of the transport that runs it.
#pragma once

#include <QString>

#include <httplib.h>

class CancelSet;
class PhoneClient;
class ReusedClient;
struct ClientTimeouts;

// Every member may be called from the job's worker thread.
class JobLink
{
public:
    virtual ~JobLink() = default;

    // The client of the job's next request to the paired phone; the transport's stop ends its request.
    virtual PhoneClient& phoneClient(ReusedClient& client, const ClientTimeouts& timeouts) const = 0;
    // The client of the job's next request to the peer computer at url; the transport's stop ends its request.
    virtual PhoneClient& peerClient(ReusedClient& client, const QString& url, const ClientTimeouts& timeouts) const = 0;
    // Adds the signed ticket, the phone's host id and the protocol version to a request to the phone.
    virtual void setTicketHeaders(httplib::Headers& headers) const = 0;
    // The pause and cancel marks of transfers.
    virtual CancelSet& cancels() = 0;
    // A phone is matched.
    virtual bool checkMatched() = 0;
    // The session was interrupted: transfers end at their next block.
    virtual bool isInterrupted() const = 0;
};
