// BatchSenders: the folder batches whose last file has not come yet, and their drop: reported as a failed upload, its
// id refused from then on.
#pragma once

#include "callerholdings.h"

#include <QHash>
#include <QObject>
#include <QQueue>
#include <QSet>
#include <QString>

// A batch lives in the daemon from its first file to its last. One whose caller left the bus is dropped, not sent,
// when no other caller goes on with it (CallerHoldings): its caller never learnt that its files were taken. A dropped
// batch's id stays refused, so that a part of it is never sent as if whole. A batch whose last file came is the
// callers' no more: it goes, whoever sent that file and whether they are still there.
class BatchSenders : public QObject
{
    Q_OBJECT
public:
    BatchSenders(CallerHoldings& holdings, QObject* parent);

    // caller, not a dropped one, sent a file of the batch that is not its last, with the context of its call; an empty
    // caller is this process, which never leaves.
    void fileSent(const QString& batchId, const QString& caller, qulonglong context);
    // The batch's last file came.
    void closed(const QString& batchId);
    // Drops the files gathered for the batch and refuses its id from now on; reason is logged. path and context are
    // those of the call that ends the batch, used where the batch gathered nothing.
    void drop(const QString& batchId, const QString& reason, const QString& path, qulonglong context);
    // Whether the batch was dropped.
    bool isDropped(const QString& batchId) const;

signals:
    // A batch was dropped: the folder of its files, their bytes, and the context of its sender's calls.
    void dropped(const QString& folder, quint64 bytes, qulonglong context);

private:
    void abandoned(CallerHoldings::Kind kind, const QString& batchId);
    void rememberDropped(const QString& batchId);

    CallerHoldings& m_holdings;
    // The context of each open batch's latest file.
    QHash<QString, qulonglong> m_contexts;
    // Dropped batch ids, oldest first; at most kDroppedKept of them.
    QSet<QString> m_dropped;
    QQueue<QString> m_droppedOrder;
};

// The folder of a batch's file: its path up to, not including, its last "/".
QString batchFolderOf(const QString& path);
