// FastTransManager: search and address resolution of the peer computers that fast transfers reach.
#pragma once

#include "peersearch.h"
#include "utils/peerdirectory.h"

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QStringList>

#include <atomic>

class MdnsQuerySource;
class RemotePeerSource;

class FastTransManager : public QObject, public PeerDirectory
{
public:
    static FastTransManager* instance();
    explicit FastTransManager(QObject* parent = nullptr);

    // The cloud's peers; nullptr: no remote peer, and remote resolution is refused. The source outlives its use.
    void setRemotePeerSource(RemotePeerSource* source);
    // The mDNS query of the searches; nullptr: the network's. The source outlives its use.
    void setMdnsQuerySource(MdnsQuerySource* source);

    void clearPeers() override;
    QString searchPeers(int& count, bool refreshRemote, const TransportStop& stop) override;
    bool resolvePeerUrl(const QString& hostId, QString& url, const QString& ticket, bool force,
                        const TransportStop& stop) override;
    bool removeTicket(const QString& ticket) override;
    bool stopPeerN2n(const QString& hostId, const TransportStop& stop) override;
    QString tunnelPeerAt(const QString& address) override;

private:
    RemotePeerSource& remoteSource() const;
    MdnsQuerySource& mdnsQuerySource() const;
    void remember(const QList<FastTransPeer>& peers);
    bool resolveRemote(const QString& hostId, QString& url, const QString& ticket, const TransportStop& stop);
    void cacheUrl(const QString& hostId, const QString& url);

    std::atomic<RemotePeerSource*> m_remote{nullptr};
    std::atomic<MdnsQuerySource*> m_mdnsQuery{nullptr};

    QMutex m_mutex; // covers m_peers, m_urlCache and m_tickets
    // Peers met by the searches since the last clearPeers, by host id.
    QMap<QString, FastTransPeer> m_peers;
    // Base URLs resolved since the last clearPeers, by host id.
    QMap<QString, QString> m_urlCache;
    // Tickets of transfers for which a tunnel was started, not yet given back.
    QStringList m_tickets;
};
