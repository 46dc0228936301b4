// BatchSenders: the open batches, and the drop of one whose caller left or that no phone can take.
#include "batchsenders.h"

#include "storage/batchfilemanager.h"

#include <QDebug>
#include <QFileInfo>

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

BatchSenders::BatchSenders(CallerHoldings& holdings, QObject* parent) : QObject(parent), m_holdings(holdings)
{
    connect(&m_holdings, &CallerHoldings::abandoned, this, &BatchSenders::abandoned);
}

void BatchSenders::fileSent(const QString& batchId, const QString& caller, qulonglong context)
{
    m_holdings.hold(CallerHoldings::Kind::FolderBatch, batchId, caller);
    m_contexts.insert(batchId, context);
}

void BatchSenders::closed(const QString& batchId)
{
    m_holdings.release(CallerHoldings::Kind::FolderBatch, batchId);
    m_contexts.remove(batchId);
}

void BatchSenders::abandoned(CallerHoldings::Kind kind, const QString& batchId)
{
    if (kind == CallerHoldings::Kind::FolderBatch) {
        drop(batchId, QStringLiteral("its caller left the bus before the last file of batch %1").arg(batchId),
             QString(), 0);
    }
}

// A batch that gathered nothing, dropped with a call that names no file, leaves nothing to tell: the late call of a
// caller that left goes without further work.
void BatchSenders::drop(const QString& batchId, const QString& reason, const QString& path, qulonglong context)
{
    const auto open = m_contexts.constFind(batchId);
    const qulonglong senderContext = open == m_contexts.constEnd() ? context : *open;
    closed(batchId);
    if (m_dropped.contains(batchId)) {
        return;
    }
    rememberDropped(batchId);
    BatchFileManager* batches = BatchFileManager::instance();
    const QStringList files = batches->dropBatch(batchId);
    const QString folder = batchFolderOf(files.isEmpty() ? path : files.constLast());
    if (folder.isEmpty()) {
        return;
    }
    qInfo().noquote() << QStringLiteral("uploadBatchFile: %1; its %2 files are dropped, %3 batches stay open")
                             .arg(reason.left(256))
                             .arg(files.size())
                             .arg(batches->openBatches());
    emit dropped(folder, bytesOf(files), senderContext);
}

bool BatchSenders::isDropped(const QString& batchId) const
{
    return m_dropped.contains(batchId);
}

void BatchSenders::rememberDropped(const QString& batchId)
{
    if (m_droppedOrder.size() >= kDroppedKept) {
        m_dropped.remove(m_droppedOrder.dequeue());
    }
    m_dropped.insert(batchId);
    m_droppedOrder.enqueue(batchId);
}
