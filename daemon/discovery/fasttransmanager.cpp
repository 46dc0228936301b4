// FastTransManager: one search joins the mDNS answers and the cloud's peers; resolution writes the peer history.
#include "fasttransmanager.h"

#include "fasttranshistoryinfo.h"
#include "mdnsquerysource.h"
#include "remotepeersource.h"
#include "utils/daemonsettings.h"
#include "utils/processvalues.h"
#include "utils/systemreaders.h"

#include <QMutexLocker>

namespace {

// Finds peer computers through mDNS and the cloud, and turns a host id into a base URL. A search
// has to come first: searchPeers fills m_peers, and resolvePeerUrl refuses an id that is neither
// there nor in the URL cache. A LAN peer resolves to the URL stored with it, a remote one through
// a tunnel of the remote source. m_mutex is held only around the maps and the ticket list, not
// during queries, tunnels or history writes, so slow calls don't block other threads.
const char kServiceType[] = "_kesh._tcp.local.";

// The source while no cloud session is plugged in.
class NoRemotePeers : public RemotePeerSource
{
public:
    void requestDeviceList() override {}
    bool awaitDeviceList(const TransportStop&) override { return false; }
    QList<MqttDevice> devices() override { return {}; }
    // This false makes resolveRemote give up before it opens a tunnel or stores a ticket.
    bool hasDevice(const QString&) override { return false; }
    bool openTunnel(const QString&, QString&, const TransportStop&) override { return false; }
    bool reachable(const QString&, const TransportStop&) override { return false; }
    bool stopPeerN2n(const QString&, const TransportStop&) override { return false; }
};

} // namespace

FastTransManager* FastTransManager::instance()
{
    static FastTransManager manager;
    return &manager;
}

FastTransManager::FastTransManager(QObject* parent) : QObject(parent) {}

void FastTransManager::setRemotePeerSource(RemotePeerSource* source)
{
    m_remote = source;
}

void FastTransManager::setMdnsQuerySource(MdnsQuerySource* source)
{
    m_mdnsQuery = source;
}

MdnsQuerySource& FastTransManager::mdnsQuerySource() const
{
    // The atomic is read once into a local, so a concurrent change to nullptr can't fall between
    // the test and the dereference.
    MdnsQuerySource* source = m_mdnsQuery;
    return source ? *source : networkMdnsQuery();
}

RemotePeerSource& FastTransManager::remoteSource() const
{
    static NoRemotePeers none;
    RemotePeerSource* source = m_remote;
    return source ? *source : none;
}

void FastTransManager::clearPeers()
{
    // Peers and URLs go under one lock; m_tickets stays, since tickets leave one at a time through
    // removeTicket.
    QMutexLocker lock(&m_mutex);
    m_peers.clear();
    m_urlCache.clear();
}

QString FastTransManager::searchPeers(int& count, bool refreshRemote, const TransportStop& stop)
{
    RemotePeerSource& remote = remoteSource();
    if (refreshRemote) {
        // Asked before the mDNS query, so the cloud can answer while that query runs;
        // awaitDeviceList collects the result afterwards.
        remote.requestDeviceList();
    }
    const QStringList historyIds = FastTransHistoryInfo::instance()->hostIdList();
    const QString ownId = deviceId();
    LanPeers lan;
    {
        // The answers own the record list, and the block frees it before the wait for the cloud
        // begins.
        const MdnsDeviceList answers =
            mdnsQuerySource().query(kServiceType, DaemonSettings::instance().peerSearchQueryMs(), stop);
        lan = selectLanPeers(answers.head(), historyIds, ownId, accountUserName());
    }
    // Without a refresh the devices the source already holds are used at once. After a refresh
    // whose wait fails the list is empty, not an older one.
    const QList<MqttDevice> remoteDevices =
        !refreshRemote || remote.awaitDeviceList(stop) ? remote.devices() : QList<MqttDevice>();
    const QList<FastTransPeer> cloud = selectRemotePeers(remoteDevices, lan.taken, ownId);
    // Fixes the order of the JSON: same account, cloud, known LAN peers, then unknown ones.
    const QList<FastTransPeer> listed = lan.sameAccount + cloud + lan.known + lan.unknown;
    remember(listed);
    count = listed.size();
    return deviceListJson(listed);
}

void FastTransManager::remember(const QList<FastTransPeer>& peers)
{
    QMutexLocker lock(&m_mutex);
    for (const FastTransPeer& peer : peers) {
        // A later entry replaces an earlier one with the same host id; peers that a new search
        // misses stay until clearPeers.
        m_peers.insert(peer.hostId, peer);
    }
}

bool FastTransManager::resolvePeerUrl(const QString& hostId, QString& url, const QString& ticket, bool force,
                                      const TransportStop& stop)
{
    FastTransPeer peer;
    {
        QMutexLocker lock(&m_mutex);
        // force bypasses only the cached URL; the peer must still be in m_peers.
        if (!force && m_urlCache.contains(hostId)) {
            url = m_urlCache.value(hostId);
            return true;
        }
        if (!m_peers.contains(hostId)) {
            return false;
        }
        peer = m_peers.value(hostId);
    }
    // Written before the tunnel is tried, so a remote peer that then fails is in the history too.
    // The result is ignored, so a failed write doesn't stop the resolution. A cache hit returns
    // earlier and leaves the stored time as it was.
    FastTransHistoryInfo::instance()->addHost(hostId, peer.type, peer.name);
    if (peer.viaN2n) {
        return resolveRemote(hostId, url, ticket, stop);
    }
    url = peer.url;
    cacheUrl(hostId, url);
    return true;
}

// Tunnel to the peer; the ticket is held from the tunnel's start, also when the peer then doesn't answer.
bool FastTransManager::resolveRemote(const QString& hostId, QString& url, const QString& ticket,
                                     const TransportStop& stop)
{
    RemotePeerSource& remote = remoteSource();
    if (!remote.hasDevice(hostId) || !remote.openTunnel(hostId, url, stop)) {
        return false;
    }
    {
        QMutexLocker lock(&m_mutex);
        m_tickets.append(ticket);
    }
    if (!remote.reachable(hostId, stop)) {
        return false;
    }
    // Reached only after the peer answered, so a failed attempt isn't cached by this call.
    cacheUrl(hostId, url);
    return true;
}

void FastTransManager::cacheUrl(const QString& hostId, const QString& url)
{
    QMutexLocker lock(&m_mutex);
    m_urlCache.insert(hostId, url);
}

bool FastTransManager::removeTicket(const QString& ticket)
{
    QMutexLocker lock(&m_mutex);
    // Removes one occurrence: a ticket appended by two resolutions has to be given back twice.
    // False means it wasn't held.
    return m_tickets.removeOne(ticket);
}

bool FastTransManager::stopPeerN2n(const QString& hostId, const TransportStop& stop)
{
    return remoteSource().stopPeerN2n(hostId, stop);
}

QString FastTransManager::tunnelPeerAt(const QString& address)
{
    // Without this test an empty address would match a device whose serviceIp is empty.
    if (address.isEmpty()) {
        return QString();
    }
    for (const MqttDevice& device : remoteSource().devices()) {
        if (device.serviceIp == address) {
            return device.deviceId;
        }
    }
    return QString();
}
