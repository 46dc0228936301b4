// CopyBatches: the lists by batch key under one lock.
#include "copybatches.h"

void CopyBatches::add(const QString& batchKey, const QString& phonePath, const QString& targetPath)
{
    QMutexLocker lock(&m_mutex);
    m_lists[batchKey] << phonePath << targetPath;
}

QStringList CopyBatches::take(const QString& batchKey)
{
    QMutexLocker lock(&m_mutex);
    return m_lists.take(batchKey);
}
