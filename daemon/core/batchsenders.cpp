// BatchSenders: the caller of each open batch, and the drop of a batch whose caller left.
#include "batchsenders.h"

#include "storage/batchfilemanager.h"
#include "utils/daemonsettings.h"

#include <QDebug>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

namespace {

// Dropped batch ids kept for their refusal; an id is a fresh UUID, reused only by the sender that went on with it.
constexpr int kDroppedKept = 4096;

quint64 bytesOf(const QStringList& paths)
{
    quint64 bytes = 0;
    for (const QString& path : paths) {
        const QFileInfo file(path);
        if (file.isFile()) {
            bytes += quint64(file.size());
        }
    }
    return bytes;
}

} // namespace

QString batchFolderOf(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

BatchSenders::BatchSenders(const QDBusConnection& bus, QObject* parent) : QObject(parent), m_callers(bus, this)
{
    connect(&m_callers, &BusCallerWatch::left, this, &BatchSenders::callerLeft);
}

void BatchSenders::fileSent(const QString& batchId, const QString& caller, qulonglong context)
{
    const auto known = m_open.find(batchId);
    if (known != m_open.end() && known->caller == caller) {
        known->context = context;
        return;
    }
    forget(batchId);
    m_open.insert(batchId, {caller, context});
    m_callers.watch(caller);
}

void BatchSenders::closed(const QString& batchId)
{
    forget(batchId);
}

void BatchSenders::callerLeft(const QString& caller)
{
    const int graceMs = DaemonSettings::instance().batchCallerGoneMs();
    for (auto it = m_open.constBegin(); it != m_open.constEnd(); ++it) {
        if (it->caller == caller) {
            QTimer::singleShot(graceMs, this, [this, batchId = it.key(), caller] { dropIfAbandoned(batchId, caller); });
        }
    }
}

// A unique name is never given again: a batch still under the name that left was taken up by nobody.
void BatchSenders::dropIfAbandoned(const QString& batchId, const QString& caller)
{
    const auto open = m_open.constFind(batchId);
    if (open == m_open.constEnd() || open->caller != caller) {
        return;
    }
    drop(batchId, QStringLiteral("%1 left the bus before the last file of batch %2").arg(caller, batchId.left(64)),
         QString(), open->context);
}

void BatchSenders::drop(const QString& batchId, const QString& reason, const QString& path, qulonglong context)
{
    const auto open = m_open.constFind(batchId);
    const qulonglong senderContext = open == m_open.constEnd() ? context : open->context;
    forget(batchId);
    rememberDropped(batchId);
    BatchFileManager* batches = BatchFileManager::instance();
    const QStringList files = batches->dropBatch(batchId);
    qInfo().noquote() << QStringLiteral("uploadBatchFile: %1; its %2 files are dropped, %3 batches stay open")
                             .arg(reason.left(256))
                             .arg(files.size())
                             .arg(batches->openBatches());
    emit dropped(batchFolderOf(files.isEmpty() ? path : files.constLast()), bytesOf(files), senderContext);
}

bool BatchSenders::isDropped(const QString& batchId) const
{
    return m_dropped.contains(batchId);
}

void BatchSenders::rememberDropped(const QString& batchId)
{
    if (m_dropped.contains(batchId)) {
        return;
    }
    if (m_droppedOrder.size() >= kDroppedKept) {
        m_dropped.remove(m_droppedOrder.dequeue());
    }
    m_dropped.insert(batchId);
    m_droppedOrder.enqueue(batchId);
}

void BatchSenders::forget(const QString& batchId)
{
    const QString caller = m_open.take(batchId).caller;
    if (!caller.isEmpty() && std::none_of(m_open.cbegin(), m_open.cend(),
                                          [&caller](const OpenBatch& open) { return open.caller == caller; })) {
        m_callers.unwatch(caller);
    }
}
