// CancelSet: the task ids of transfers that a pause or a cancel marked; the transfer that meets a mark takes it.
#pragma once

#include <QReadWriteLock>
#include <QSet>
#include <QtGlobal>

class CancelSet
{
public:
    void mark(quint64 taskId);
    // Removes the mark; whether it was set.
    bool take(quint64 taskId);
    bool contains(quint64 taskId) const;
    // Drops every mark: the session ended.
    void clear();

private:
    mutable QReadWriteLock m_lock; // covers m_marked
    QSet<quint64> m_marked;
};
