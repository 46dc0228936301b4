// PhoneJobLink: the phone's address, pin and ticket from the session, and the cancel marks of the central object.
#include "phonejoblink.h"

#include "httpstatus.h"
#include "phoneclient.h"
#include "phoneprotocol.h"
#include "phoneserver.h"
#include "reusedclient.h"
#include "transservicehost.h"
#include "utils/crypto.h"

#include <QDateTime>
#include <QStringList>

namespace {

QString headerValue(const httplib::Headers& headers, const char* name)
{
    const auto found = headers.find(name);
    return found == headers.end() ? QString() : QString::fromStdString(found->second);
}

} // namespace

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

int PhoneJobLink::checkRequest(const httplib::Headers& headers) const
{
    if (!PhoneProtocol::hasProtocolVersion(headers)) {
        return HttpStatus::BadRequest;
    }
    if (!showsTicket(headerValue(headers, "X-KESH-Ticket"))) {
        return HttpStatus::Unauthorized;
    }
    PhoneServer::vouchForRequest();
    return HttpStatus::Ok;
}

QString PhoneJobLink::admittedPhoneKey() const
{
    const int status = m_host.sessionStatus();
    // The key outlives the session; only a phone that is connecting or matched is let in.
    if (status != TransServiceHost::StatusConnecting && status != TransServiceHost::StatusMatched) {
        return QString();
    }
    return m_host.phoneKey();
}

bool PhoneJobLink::showsTicket(const QString& ticket) const
{
    // The key alone identifies the phone: neither the ticket's host id nor its age is checked.
    const QStringList parts = ticket.split(QLatin1Char(':'));
    const QString hostId = parts.value(0);
    const QString time = parts.value(1);
    const QString signature = parts.value(2);
    const QString phoneKey = admittedPhoneKey();
    if (phoneKey.isEmpty()) {
        return false;
    }
    return constantTimeEquals(makeTicket(phoneKey, hostId, time).toUtf8(), signature.toUtf8());
}

QByteArray PhoneJobLink::sessionMark() const
{
    const QString phoneKey = admittedPhoneKey();
    // Derived from the key, so that the sessions of a phone paired before mark nothing once another one is.
    return phoneKey.isEmpty() ? QByteArray() : ticketSignature(phoneKey, "TLS session of the phone").toLatin1();
}

bool PhoneJobLink::checkMatched()
{
    return m_host.checkMatched();
}

bool PhoneJobLink::isInterrupted() const
{
    return m_host.isInterrupted();
}
