// ReusedClient: the client kept per peer address and pin.
#include "reusedclient.h"

// Keeps one PhoneClient until the address or pin differs from the last call, so a returned
// reference dies with that change; a kept client takes the new timeouts and ignores live.
PhoneClient& ReusedClient::to(const QString& baseUrl, const QByteArray& pin, const ClientTimeouts& timeouts,
                              LiveClients* live)
{
    if (!m_client || m_url != baseUrl || m_pin != pin) {
        m_client = std::make_unique<PhoneClient>(baseUrl, timeouts, pin, live);
        m_client->http().set_keep_alive(m_keepConnections);
        m_url = baseUrl;
        m_pin = pin;
    } else {
        m_client->setTimeouts(timeouts);
    }
    return *m_client;
}
