// FastTransManager: search and address resolution of peer computers. Stand-in until the search lands.
#pragma once

#include <QString>

class FastTransManager
{
public:
    static FastTransManager* instance();

    void clearPeers();
    // The device list as JSON text; count receives the number of devices.
    QString searchPeers(int& count, bool refreshRemote);
    bool resolvePeerUrl(const QString& hostId, QString& url, const QString& ticket, bool force);
    bool removeTicket(const QString& ticket);
    bool stopPeerN2n(const QString& hostId);

private:
    FastTransManager() = default;
};
