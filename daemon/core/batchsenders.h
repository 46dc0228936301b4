// BatchSenders: the callers of the folder batches whose last file has not come yet; a batch whose caller left the bus
// is dropped, and its id refused from then on.
#pragma once

#include "buscallerwatch.h"

#include <QHash>
#include <QObject>
#include <QQueue>
#include <QString>

// A batch lives in the daemon from its first file to its last: one whose caller left the bus before its last file
// would be kept until the daemon ends. It is dropped, not sent, when no other caller goes on with it within
// timers/batchCallerGoneMs (a script may send each file from a connection of its own): its caller never learnt that
// its files were taken. A dropped batch's id stays refused, so that a part of it is never sent as if whole.
class BatchSenders : public QObject
{
    Q_OBJECT
public:
    BatchSenders(const QDBusConnection& bus, QObject* parent);

    // caller sent a file of the batch that is not its last; an empty caller is this process, which never leaves.
    void fileSent(const QString& batchId, const QString& caller);
    // The batch's last file came.
    void closed(const QString& batchId);
    // Whether caller, not this process, is no longer on the bus.
    bool hasLeft(const QString& caller) const;
    // Drops the files gathered for the batch and refuses its id from now on; reason is logged.
    void drop(const QString& batchId, const QString& reason);
    // Whether the batch was dropped.
    bool isDropped(const QString& batchId) const;
    // Whether the refusal of a dropped batch is still to be told to the plug-ins; true only once per batch.
    bool takeUntoldRefusal(const QString& batchId);

private:
    void callerLeft(const QString& caller);
    void dropIfAbandoned(const QString& batchId, const QString& caller);
    // Takes the batch out of m_callerOf and ends the watch of its caller once no other batch has it.
    void forget(const QString& batchId);
    void rememberDropped(const QString& batchId);

    BusCallerWatch m_callers;
    QHash<QString, QString> m_callerOf; // the caller of each open batch's latest file
    // Dropped batch ids, oldest first, with whether their refusal was told; at most kDroppedKept of them.
    QHash<QString, bool> m_droppedTold;
    QQueue<QString> m_droppedOrder;
};
