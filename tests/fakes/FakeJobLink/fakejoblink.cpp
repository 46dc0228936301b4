// FakeJobLink: clients to the fake phone or a peer without a pin, and fixed ticket headers.
#include "fakejoblink.h"

#include "phonelink/phoneclient.h"
#include "phonelink/reusedclient.h"

PhoneClient& FakeJobLink::phoneClient(ReusedClient& client, const ClientTimeouts& timeouts) const
{
    return client.to(m_phoneUrl, QByteArray(), timeouts);
}

PhoneClient& FakeJobLink::peerClient(ReusedClient& client, const QString& url, const ClientTimeouts& timeouts) const
{
    return client.to(url, QByteArray(), timeouts);
}

void FakeJobLink::setTicketHeaders(httplib::Headers& headers) const
{
    headers.emplace("X-KESH-Ticket", "desktop:1700000000:signature");
    headers.emplace("X-KESH-Host", "phone");
    headers.emplace("X-KESH-Version", "13");
}
