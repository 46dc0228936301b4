// BatchSenders: the callers of the folder batches whose last file has not come yet; a batch whose caller left the bus
// is dropped.
#pragma once

#include "buscallerwatch.h"

#include <QHash>
#include <QObject>
#include <QString>

// A batch lives in the daemon from its first file to its last: one whose caller left the bus before its last file
// would be kept until the daemon ends. It is dropped, not sent, when no other caller goes on with it within
// timers/batchCallerGoneMs (a script may send each file from a connection of its own): its caller never learnt that
// its files were taken.
class BatchSenders : public QObject
{
    Q_OBJECT
public:
    BatchSenders(const QDBusConnection& bus, QObject* parent);

    // caller sent a file of the batch that is not its last; an empty caller is this process, which never leaves.
    void fileSent(const QString& batchId, const QString& caller);
    // The batch's last file came.
    void closed(const QString& batchId);

private:
    void callerLeft(const QString& caller);
    void dropIfAbandoned(const QString& batchId, const QString& caller);
    // Takes the batch out of m_callerOf and ends the watch of its caller once no other batch has it.
    void forget(const QString& batchId);

    BusCallerWatch m_callers;
    QHash<QString, QString> m_callerOf; // the caller of each open batch's latest file
};
