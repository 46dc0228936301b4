// RoTransService: the file lists of copy batches, filled on the main thread and taken by the batch's worker.
#include "rotransservice.h"

void RoTransService::addCopyBatchItem(const QString& batchKey, const QString& phonePath, const QString& targetPath)
{
    m_copyBatches.add(batchKey, phonePath, targetPath);
}

QList<QPair<QString, QString>> RoTransService::takeCopyBatch(const QString& batchKey)
{
    return m_copyBatches.take(batchKey);
}
