// PhoneJobLink: the link of a transport service's jobs to the paired phone, the session and the cancel marks.
#pragma once

#include "joblink.h"

#include <memory>

class LiveClients;
class TransServiceHost;

class PhoneJobLink : public JobLink
{
public:
    // X-KESH-Version of the phone protocol.
    static constexpr const char* kProtocolVersion = "13";

    // Every client made belongs to live, so that the service's stop ends its request.
    PhoneJobLink(TransServiceHost& host, CancelSet& cancels, LiveClients& live);

    PhoneClient& phoneClient(ReusedClient& client, const ClientTimeouts& timeouts) const override;
    PhoneClient& peerClient(ReusedClient& client, const QString& url, const ClientTimeouts& timeouts) const override;
    // A client for one request to the paired phone.
    std::unique_ptr<PhoneClient> phoneClient(const ClientTimeouts& timeouts) const;
    void setTicketHeaders(httplib::Headers& headers) const override;
    // The status a route answers a phone request with: 200, 400 (protocol version) or 401 (ticket).
    int checkRequest(const httplib::Headers& headers) const;
    // Whether an X-KESH-Ticket value is the phone's, while it is connecting or matched.
    bool showsTicket(const QString& ticket) const;
    // What the server's TLS tickets of the phone's connections carry, while it is connecting or matched; else empty.
    QByteArray sessionMark() const;
    CancelSet& cancels() override { return m_cancels; }
    bool checkMatched() override;
    bool isInterrupted() const override;

private:
    // The phone's key while it is connecting or matched; else empty.
    QString admittedPhoneKey() const;

    TransServiceHost& m_host;
    CancelSet& m_cancels;
    LiveClients& m_live;
};
