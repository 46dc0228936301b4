// ReusedClient: one HTTPS client for the requests of a run to the same peer.
#pragma once

#include "phoneclient.h"

#include <QByteArray>
#include <QString>

#include <memory>

// The client of a run of requests (the files of a folder upload or of a share): kept while the peer's address and
// pin stay, made anew when either changes, so that the requests share one TLS context. Each request goes on a
// connection of its own unless the run keeps connections, which only a peer running this daemon is asked to do.
class ReusedClient
{
public:
    explicit ReusedClient(bool keepConnections = false) : m_keepConnections(keepConnections) {}

    // The client for baseUrl and pin, with timeouts set for the requests that follow; a new one belongs to live.
    PhoneClient& to(const QString& baseUrl, const QByteArray& pin, const ClientTimeouts& timeouts,
                    LiveClients* live = nullptr);

private:
    const bool m_keepConnections;
    QString m_url;
    QByteArray m_pin;
    std::unique_ptr<PhoneClient> m_client;
};
