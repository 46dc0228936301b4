// ShareOffers: the shares this desktop offers to peers: each offer's ticket, whether it reached its peer, and since
// when a busy peer has been refusing it.
#pragma once

#include <QMap>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QtGlobal>

class ShareOffers
{
public:
    // The offer resolved its peer and goes out with ticket: a cancel now tells the peer.
    void begin(quint64 taskId, const QString& ticket);
    bool hasBegun(quint64 taskId) const;
    // The ticket of the offer's last attempt; "" when none.
    QString ticket(quint64 taskId) const;
    // The share was sent: its ticket goes.
    void forgetTicket(quint64 taskId);
    // The peer answered that it is busy at nowMs: whether the offer is still within windowMs of the first such
    // answer and is to be made again. An offer past the window ends its retries.
    bool keepRetrying(quint64 taskId, qint64 nowMs, qint64 windowMs);
    // The peer answered otherwise, or not at all: a later busy answer starts a new window.
    void endRetries(quint64 taskId);

private:
    mutable QMutex m_mutex; // covers the members below
    QMap<quint64, QString> m_tickets;
    // When the peer first answered 423, in ms since the epoch.
    QMap<quint64, qint64> m_retrySince;
    QSet<quint64> m_begun;
};
