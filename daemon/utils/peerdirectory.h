// PeerDirectory: the peer computers that fast transfers reach, as the transport sees them.
#pragma once

#include <QString>

class TransportStop;

class PeerDirectory
{
public:
    virtual ~PeerDirectory() = default;

    // Forgets the peers of the last search and every base URL kept for a peer.
    virtual void clearPeers() = 0;
    // The device list as JSON text; count receives the number of devices. The stop ends the search's waits.
    virtual QString searchPeers(int& count, bool refreshRemote, const TransportStop& stop) = 0;
    // The peer's base URL; a tunnel peer holds ticket until removeTicket. Without force a kept URL is reused. The
    // stop ends the waits for the tunnel and for the peer's answers through it.
    virtual bool resolvePeerUrl(const QString& hostId, QString& url, const QString& ticket, bool force,
                                const TransportStop& stop) = 0;
    // True when the ticket was held.
    virtual bool removeTicket(const QString& ticket) = 0;
    // Asks the tunnel peer to close its tunnel; the stop ends the wait for its answer, not the request.
    virtual bool stopPeerN2n(const QString& hostId, const TransportStop& stop) = 0;
    // The host id of the tunnel peer at the IPv4 address; "" when no tunnel peer is there.
    virtual QString tunnelPeerAt(const QString& address) = 0;
};
