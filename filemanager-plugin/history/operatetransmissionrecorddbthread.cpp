// OperateTransmissionRecordDBThread: a chunk of stored rows read with a limit from a position, and the stored ids.
#include "operatetransmissionrecorddbthread.h"

#include "utils.h"

#include <algorithm>

// Reads the current account's history page by page, from the newest page back. readChunk returns
// its rows oldest first, with the position of the oldest, which the caller passes as after to get
// the next older chunk. readStoredIds gives the ids in rising numeric order.
OperateTransmissionRecordDBThread::OperateTransmissionRecordDBThread(QObject* parent)
    : RecordStoreThread(QStringLiteral("HistoryReader"), parent)
{
}

// One row more than a chunk tells whether older rows are left.
OperateTransmissionRecordDBThread::Chunk
OperateTransmissionRecordDBThread::readChunk(const std::optional<SQLManager::PagePosition>& after)
{
    Utils* utils = Utils::instance();
    const QList<QVariant> newestFirst = utils->selectAccountPage(utils->getRealMobileTesselId(), after, kChunkRows + 1);
    Chunk chunk;
    chunk.olderLeft = newestFirst.size() > kChunkRows;
    const int taken = qMin(int(newestFirst.size()), kChunkRows);
    // Going backwards turns the order round, and starting at taken - 1 leaves out the extra row,
    // which the next chunk can then begin with.
    for (int i = taken - 1; i >= 0; --i) {
        chunk.rows.append(fromRecordRow(newestFirst.at(i).toMap()));
    }
    if (taken > 0) {
        // The last row taken, not the extra one, or that row would be skipped.
        const QVariantMap oldest = newestFirst.at(taken - 1).toMap();
        chunk.oldest = SQLManager::PagePosition{oldest.value(QStringLiteral("Time")),
                                                oldest.value(QStringLiteral("rowid")).toLongLong()};
    }
    return chunk;
}

QVector<quint64> OperateTransmissionRecordDBThread::readStoredIds()
{
    Utils* utils = Utils::instance();
    QVector<quint64> ids;
    for (const QVariant& taskId : utils->selectAccountTaskIds(utils->getRealMobileTesselId())) {
        // Ids that recordIdOf does not accept are left out.
        if (const std::optional<quint64> id = recordIdOf(taskId.toString())) {
            ids.append(*id);
        }
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}
