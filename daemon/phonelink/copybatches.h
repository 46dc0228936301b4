// CopyBatches: the file lists of copy batches from the phone, filled on the main thread and taken by the batch's
// worker.
#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>

class CopyBatches
{
public:
    // One file of a batch, in call order.
    void add(const QString& batchKey, const QString& phonePath, const QString& targetPath);
    // Takes the (phone path, target path) list of a batch out; empty for an unknown key.
    QList<QPair<QString, QString>> take(const QString& batchKey);

private:
    QMutex m_mutex; // covers m_lists
    QHash<QString, QList<QPair<QString, QString>>> m_lists;
};
