// BatchSenders: the caller of each open batch, and the drop of a batch whose caller left.
#include "batchsenders.h"

#include "storage/batchfilemanager.h"
#include "utils/buscalls.h"
#include "utils/daemonsettings.h"

#include <QDebug>
#include <QTimer>

#include <algorithm>

namespace {

// Dropped batch ids kept for their refusal; an id is a fresh UUID, reused only by the sender that went on with it.
constexpr int kDroppedKept = 4096;

} // namespace

BatchSenders::BatchSenders(const QDBusConnection& bus, QObject* parent) : QObject(parent), m_callers(bus, this)
{
    connect(&m_callers, &BusCallerWatch::left, this, &BatchSenders::callerLeft);
}

void BatchSenders::fileSent(const QString& batchId, const QString& caller)
{
    const auto known = m_callerOf.constFind(batchId);
    if (known != m_callerOf.constEnd() && *known == caller) {
        return;
    }
    forget(batchId);
    m_callerOf.insert(batchId, caller);
    m_callers.watch(caller);
}

void BatchSenders::closed(const QString& batchId)
{
    forget(batchId);
}

void BatchSenders::callerLeft(const QString& caller)
{
    const int graceMs = DaemonSettings::instance().batchCallerGoneMs();
    for (auto it = m_callerOf.constBegin(); it != m_callerOf.constEnd(); ++it) {
        if (it.value() == caller) {
            QTimer::singleShot(graceMs, this, [this, batchId = it.key(), caller] { dropIfAbandoned(batchId, caller); });
        }
    }
}

// A unique name is never given again: a batch still under the name that left was taken up by nobody.
void BatchSenders::dropIfAbandoned(const QString& batchId, const QString& caller)
{
    if (m_callerOf.value(batchId) != caller) {
        return;
    }
    drop(batchId, QStringLiteral("%1 left the bus before the last file of batch %2").arg(caller, batchId.left(64)));
}

bool BatchSenders::hasLeft(const QString& caller) const
{
    return !caller.isEmpty() && !busNameHasOwner(m_callers.connection(), caller).value_or(true);
}

void BatchSenders::drop(const QString& batchId, const QString& reason)
{
    forget(batchId);
    rememberDropped(batchId);
    BatchFileManager* batches = BatchFileManager::instance();
    const int files = batches->dropBatch(batchId);
    qInfo().noquote() << QStringLiteral("uploadBatchFile: %1; its %2 files are dropped, %3 batches stay open")
                             .arg(reason.left(256))
                             .arg(files)
                             .arg(batches->openBatches());
}

bool BatchSenders::isDropped(const QString& batchId) const
{
    return m_droppedTold.contains(batchId);
}

bool BatchSenders::takeUntoldRefusal(const QString& batchId)
{
    const auto dropped = m_droppedTold.find(batchId);
    if (dropped == m_droppedTold.end() || *dropped) {
        return false;
    }
    *dropped = true;
    return true;
}

void BatchSenders::rememberDropped(const QString& batchId)
{
    if (m_droppedTold.contains(batchId)) {
        return;
    }
    if (m_droppedOrder.size() >= kDroppedKept) {
        m_droppedTold.remove(m_droppedOrder.dequeue());
    }
    m_droppedTold.insert(batchId, false);
    m_droppedOrder.enqueue(batchId);
}

void BatchSenders::forget(const QString& batchId)
{
    const QString caller = m_callerOf.take(batchId);
    if (!caller.isEmpty() && std::find(m_callerOf.cbegin(), m_callerOf.cend(), caller) == m_callerOf.cend()) {
        m_callers.unwatch(caller);
    }
}
