// PhoneJobLink: the phone's address, pin and ticket from the session, and the cancel marks of the central object.
#include "phonejoblink.h"

#include "phoneclient.h"
#include "reusedclient.h"
#include "transservicehost.h"
#include "utils/crypto.h"

#include <QDateTime>

PhoneJobLink::PhoneJobLink(TransServiceHost& host, CancelSet& cancels, LiveClients& live)
    : m_host(host), m_cancels(cancels), m_live(live)
{
}

PhoneClient& PhoneJobLink::phoneClient(ReusedClient& client, const ClientTimeouts& timeouts) const
{
    return client.to(m_host.phoneUrl(), m_host.phonePin(), timeouts, &m_live);
}

PhoneClient& PhoneJobLink::peerClient(ReusedClient& client, const QString& url, const ClientTimeouts& timeouts) const
{
    return client.to(url, QByteArray(), timeouts, &m_live);
}

std::unique_ptr<PhoneClient> PhoneJobLink::phoneClient(const ClientTimeouts& timeouts) const
{
    return std::make_unique<PhoneClient>(m_host.phoneUrl(), timeouts, m_host.phonePin(), &m_live);
}

void PhoneJobLink::setTicketHeaders(httplib::Headers& headers) const
{
    const QString ticket = requestTicket(m_host.authKey(), m_host.hostId(), QDateTime::currentSecsSinceEpoch());
    headers.emplace("X-KESH-Ticket", ticket.toStdString());
    headers.emplace("X-KESH-Host", m_host.phoneHostId().toStdString());
    headers.emplace("X-KESH-Version", kProtocolVersion);
}

bool PhoneJobLink::checkMatched()
{
    return m_host.checkMatched();
}

bool PhoneJobLink::isInterrupted() const
{
    return m_host.isInterrupted();
}
