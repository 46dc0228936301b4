// CopyBatches: the file lists of copy batches from the phone until their last file, when the batch's task takes its
// list with it.
#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

class CopyBatches
{
public:
    // One file of a batch, in call order.
    void add(const QString& batchKey, const QString& phonePath, const QString& targetPath);
    // Takes the list of a batch out: (phone path, target path) pairs, one after the other; empty for an unknown key.
    QStringList take(const QString& batchKey);

private:
    QMutex m_mutex; // covers m_lists
    QHash<QString, QStringList> m_lists;
};
