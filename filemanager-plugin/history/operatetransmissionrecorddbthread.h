// OperateTransmissionRecordDBThread: the history panel's reader of the record table, a thread of its own that runs the
// panel's reads in the order asked, off the GUI thread: the newest stored rows of the current phone account, each
// older chunk (9 rows at a time through the index of account and time, never the whole table), and the look-ups of
// rows that wait for their records.
#pragma once

#include "recordstorethread.h"
#include "sqlmanager.h"
#include "transmissiondatainfo.h"

#include <QList>
#include <QVector>

#include <optional>

class OperateTransmissionRecordDBThread : public RecordStoreThread
{
public:
    explicit OperateTransmissionRecordDBThread(QObject* parent = nullptr);

    // The stored rows that the panel turns into items at a time.
    static constexpr int kChunkRows = 9;

    struct Chunk
    {
        QList<TransmissionDataInfo> rows;               // oldest first
        std::optional<SQLManager::PagePosition> oldest; // where the next older chunk begins; none without rows
        bool olderLeft = false;                         // rows older than these are stored
    };

    // The current account's chunk just older than `after`, or its newest rows when none is given. Runs on the calling
    // thread: the panel posts it to the reader.
    static Chunk readChunk(const std::optional<SQLManager::PagePosition>& after);
    // The current account's stored records whose ids are numbers: those ids, ascending. Runs on the calling thread.
    static QVector<quint64> readStoredIds();
};
