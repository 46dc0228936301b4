// FastTransManager stand-in: the peers file, read on every call; a search pass lasts the query time.
#include "fasttransmanager.h"

#include "utils/daemonsettings.h"
#include "utils/systemreaders.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QThread>
#include <QUrl>

#include <optional>

namespace {

struct ListedPeer
{
    QString hostId;
    QString url;
    bool viaN2n = false;
};

QList<ListedPeer> listedPeers()
{
    QList<ListedPeer> peers;
    const QStringList lines = readFileText(DaemonSettings::instance().fastTransPeersFile()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() >= 2) {
            peers.append({fields.at(0), fields.at(1), fields.value(2) == QLatin1String("n2n")});
        }
    }
    return peers;
}

std::optional<ListedPeer> listedPeer(const QString& hostId)
{
    for (const ListedPeer& peer : listedPeers()) {
        if (peer.hostId == hostId) {
            return peer;
        }
    }
    return std::nullopt;
}

} // namespace

FastTransManager* FastTransManager::instance()
{
    static FastTransManager manager;
    return &manager;
}

void FastTransManager::clearPeers() {}

QString FastTransManager::searchPeers(int& count, bool)
{
    QThread::msleep(static_cast<unsigned long>(DaemonSettings::instance().peerSearchQueryMs()));
    QJsonArray devices;
    for (const ListedPeer& peer : listedPeers()) {
        devices.append(QJsonObject{{QStringLiteral("devHostId"), peer.hostId},
                                   {QStringLiteral("devName"), peer.hostId},
                                   {QStringLiteral("devType"), QStringLiteral("pc_nexo")},
                                   {QStringLiteral("devHostName"), peer.viaN2n ? QString() : peer.url},
                                   {QStringLiteral("n2nConnection"), peer.viaN2n}});
    }
    count = devices.size();
    return QString::fromUtf8(QJsonDocument(devices).toJson(QJsonDocument::Indented));
}

bool FastTransManager::resolvePeerUrl(const QString& hostId, QString& url, const QString& ticket, bool)
{
    const std::optional<ListedPeer> peer = listedPeer(hostId);
    url = peer ? peer->url : QString();
    QMutexLocker lock(&m_mutex);
    if (peer && peer->viaN2n && !m_tickets.contains(ticket)) {
        m_tickets.append(ticket);
    }
    return peer.has_value();
}

bool FastTransManager::removeTicket(const QString& ticket)
{
    QMutexLocker lock(&m_mutex);
    return m_tickets.removeOne(ticket);
}

bool FastTransManager::stopPeerN2n(const QString& hostId)
{
    const std::optional<ListedPeer> peer = listedPeer(hostId);
    return peer && peer->viaN2n;
}

QString FastTransManager::tunnelPeerAt(const QString& address)
{
    for (const ListedPeer& peer : listedPeers()) {
        if (peer.viaN2n && QUrl(peer.url).host() == address) {
            return peer.hostId;
        }
    }
    return QString();
}
