// FastTransManager stand-in: finds no peer.
#include "fasttransmanager.h"

FastTransManager* FastTransManager::instance()
{
    static FastTransManager manager;
    return &manager;
}

void FastTransManager::clearPeers() {}

QString FastTransManager::searchPeers(int& count, bool)
{
    count = 0;
    return QStringLiteral("[\n]\n");
}

bool FastTransManager::resolvePeerUrl(const QString&, QString& url, const QString&, bool)
{
    url.clear();
    return false;
}

bool FastTransManager::removeTicket(const QString&)
{
    return false;
}

bool FastTransManager::stopPeerN2n(const QString&)
{
    return false;
}
