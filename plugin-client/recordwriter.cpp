// RecordWriter: the queue, the loop that writes it batch by batch and the bounded stop.
#include "recordwriter.h"

#include "clientlog.h"
#include "clientsettings.h"
#include "sqliteframe.h"
#include "utils.h"

#include <QDebug>

#include <limits>
#include <utility>

// Gathers queued callables under one mutex and turns them into batches of record operations on the
// writer's own thread. queue() starts the thread at the first item; run() then takes the whole
// queue at a time, lets the items fill one list and gives it to write(), which lends Utils a stop
// test and a pause. A stop only raises a flag and wakes the thread, so the loop ends once the
// queue is empty.
RecordWriter::RecordWriter(QObject* parent, StopBound stopBound) : QThread(parent), m_stopBound(stopBound) {}

RecordWriter::~RecordWriter()
{
    stopAndWait();
}

void RecordWriter::queue(Item item)
{
    QMutexLocker lock(&m_mutex);
    if (m_stopping) {
        qCWarning(clientLog) << "record writer: stopped; a record operation is not written";
        return;
    }
    m_items.append(std::move(item));
    m_queued.wakeOne();
    // The loop ends only after m_stopping is set, and that case returned above, so a thread that
    // is already running is sure to take this item.
    if (!isRunning()) {
        start();
    }
}

void RecordWriter::queue(const RecordOperation& operation)
{
    queue([operation](QList<RecordOperation>& batch) { batch.append(operation); });
}

void RecordWriter::stop()
{
    QMutexLocker lock(&m_mutex);
    m_stopping = true;
    m_queued.wakeAll();
}

// The interruption bounds the thread's waits for a file that another process holds (its stop grace); a batch on a
// file that no other process holds is written however long that takes.
void RecordWriter::stopAndWait()
{
    stop();
    requestInterruption();
    wait();
}

void RecordWriter::run()
{
    const ClientSettings& settings = ClientSettings::instance();
    SqliteFrame::setStopGrace(settings.recordWriterStopMs(), m_stopBound == StopBound::EveryWait
                                                                 ? settings.recordWriterStopCommitMs()
                                                                 : std::numeric_limits<int>::max());
    prepare();
    QList<Item> items;
    while (takeBatch(items)) {
        QList<RecordOperation> operations;
        // Runs without m_mutex held, so an item may itself call queue().
        for (const Item& item : qAsConst(items)) {
            item(operations);
        }
        if (!operations.isEmpty()) {
            write(operations);
        }
    }
}

bool RecordWriter::takeBatch(QList<Item>& items)
{
    QMutexLocker lock(&m_mutex);
    while (m_items.isEmpty() && !m_stopping) {
        m_queued.wait(&m_mutex);
    }
    if (m_items.isEmpty()) {
        return false;
    }
    items = std::exchange(m_items, {});
    return true;
}

bool RecordWriter::write(const QList<RecordOperation>& operations)
{
    return Utils::instance()->writeOperations(
        operations, [this] { return stopRequested(); }, [this] { pauseBeforeRetry(); });
}

bool RecordWriter::stopRequested()
{
    QMutexLocker lock(&m_mutex);
    return m_stopping;
}

void RecordWriter::pauseBeforeRetry()
{
    QMutexLocker lock(&m_mutex);
    // Tested under the mutex that the wait releases, so a stop cannot slip in between unseen. A
    // newly queued item ends the pause early too.
    if (!m_stopping) {
        m_queued.wait(&m_mutex, ClientSettings::instance().recordLockedRetryMs());
    }
}
