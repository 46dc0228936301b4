// ShareOffers: tickets, begun offers and retry windows by offer id, under one lock.
#include "shareoffers.h"

void ShareOffers::begin(quint64 taskId, const QString& ticket)
{
    QMutexLocker lock(&m_mutex);
    m_begun.insert(taskId);
    // A further attempt replaces the ticket of the one before.
    m_tickets[taskId] = ticket;
}

bool ShareOffers::hasBegun(quint64 taskId) const
{
    QMutexLocker lock(&m_mutex);
    return m_begun.contains(taskId);
}

QString ShareOffers::ticket(quint64 taskId) const
{
    QMutexLocker lock(&m_mutex);
    return m_tickets.value(taskId);
}

void ShareOffers::forgetTicket(quint64 taskId)
{
    QMutexLocker lock(&m_mutex);
    // m_begun is left alone, so hasBegun still holds after the ticket is gone.
    m_tickets.remove(taskId);
}

bool ShareOffers::keepRetrying(quint64 taskId, qint64 nowMs, qint64 windowMs)
{
    QMutexLocker lock(&m_mutex);
    // The first busy answer starts the window at nowMs. With a first answer at 1000 and a window
    // of 5000, one at 6000 still retries; one at 6001 ends it and clears the start.
    const qint64 since = m_retrySince.value(taskId, nowMs);
    m_retrySince[taskId] = since;
    if (nowMs - since <= windowMs) {
        return true;
    }
    m_retrySince.remove(taskId);
    return false;
}

void ShareOffers::endRetries(quint64 taskId)
{
    QMutexLocker lock(&m_mutex);
    m_retrySince.remove(taskId);
}
