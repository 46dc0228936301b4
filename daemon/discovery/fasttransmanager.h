// FastTransManager: search and address resolution of peer computers. Stand-in until the search lands: the peers
// are the lines of the fastTransPeersFile setting.
#pragma once

#include "utils/peerdirectory.h"

#include <QMutex>
#include <QStringList>

class FastTransManager : public PeerDirectory
{
public:
    static FastTransManager* instance();

    void clearPeers() override;
    QString searchPeers(int& count, bool refreshRemote) override;
    bool resolvePeerUrl(const QString& hostId, QString& url, const QString& ticket, bool force) override;
    bool removeTicket(const QString& ticket) override;
    bool stopPeerN2n(const QString& hostId) override;
    QString tunnelPeerAt(const QString& address) override;

private:
    FastTransManager() = default;

    QMutex m_mutex; // covers m_tickets
    // Tickets of transfers to tunnel peers, not yet given back.
    QStringList m_tickets;
};
