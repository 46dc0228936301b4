// CancelSet: a set of ids under a read-write lock; the transfers read it at every block.
#include "cancelset.h"

#include <QDebug>

void CancelSet::mark(quint64 taskId)
{
    {
        QWriteLocker lock(&m_lock);
        m_marked.insert(taskId);
    }
    qInfo() << "add cancel flag:" << taskId;
}

bool CancelSet::take(quint64 taskId)
{
    {
        QWriteLocker lock(&m_lock);
        if (!m_marked.remove(taskId)) {
            return false;
        }
    }
    qInfo() << "remove cancel flag:" << taskId;
    return true;
}

bool CancelSet::contains(quint64 taskId) const
{
    QReadLocker lock(&m_lock);
    return m_marked.contains(taskId);
}

void CancelSet::clear()
{
    QWriteLocker lock(&m_lock);
    m_marked.clear();
}
