// RecordWriter: a thread that writes record operations in batches, so that no GUI thread waits on the record file.
#pragma once

#include "recordoperation.h"

#include <QList>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <functional>

// Whatever was queued while the previous batch was written goes in one transaction. A file that another process keeps
// locked holds a batch back, not lost. A stop writes everything queued, however long that takes on a file that no
// other process holds; what the file keeps out past sql/writerStopMs of waiting is given up, and logged with its count.
class RecordWriter : public QThread
{
    Q_OBJECT

public:
    // On the writer's thread, as its batch is taken: appends the operations of one queued item.
    using Item = std::function<void(QList<RecordOperation>& batch)>;

    // What a stop bounds: every wait of the writer for the file (a writer that a living window stops, the dock
    // applet's), its waits for another process's write lock to sql/writerStopMs and a commit's waits for readers to
    // sql/writerStopCommitMs; or its waits for another process's write lock only, a commit that holds the write lock
    // waiting for readers as usual (a writer stopped as its process ends).
    enum class StopBound
    {
        EveryWait,
        WriteLockWaits,
    };

    explicit RecordWriter(QObject* parent = nullptr, StopBound stopBound = StopBound::WriteLockWaits);
    // stopAndWait()
    ~RecordWriter() override;

    // After the items queued before; starts the thread when it is not running. Once a stop was asked for, the item
    // is not written (logged).
    void queue(Item item);
    void queue(const RecordOperation& operation);
    // Asks the writer to write what is queued and end; from any thread, without waiting.
    void stop();
    // stop(), then waits until the thread ended: its waits for a file that another process holds last
    // sql/writerStopMs in all (see StopBound).
    void stopAndWait();

    // On the writer's thread: one transaction in which a failing operation is rolled back alone; again after a pause
    // while the file stays locked, unless a stop was asked for. Whether the operations were written.
    bool write(const QList<RecordOperation>& operations);

protected:
    // On the writer's thread, before the first batch.
    virtual void prepare() {}

private:
    void run() override;
    // Waits for items; false once a stop was asked for and nothing is left.
    bool takeBatch(QList<Item>& items);
    bool stopRequested();
    void pauseBeforeRetry();

    const StopBound m_stopBound;
    QMutex m_mutex; // covers m_items and m_stopping
    QWaitCondition m_queued;
    QList<Item> m_items;
    bool m_stopping = false;
};
