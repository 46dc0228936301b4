// BatchFileManager: the files of each folder upload to the phone, one row per file.
#pragma once

#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

class SqliteManager;

struct BatchSubFileRecord
{
    quint64 taskId = 0;
    QString info; // the local file's full path
    quint64 size = 0;
    QString status; // "wait" or "success"
    quint64 parentTaskId = 0;
};

// Rows of "pairdesk_batch_detail_record" in the transfer-record database that the plug-ins share.
class BatchFileManager : public QObject
{
    Q_OBJECT
public:
    static BatchFileManager* instance();
    ~BatchFileManager() override;

    // Gathers one announced path of a batch, in call order.
    void addBatchFile(const QString& batchId, const QString& path);
    // Forgets the gathered paths of a batch whose last file will not come, and gives them.
    QStringList dropBatch(const QString& batchId);
    // Batches with gathered paths, waiting for their last file.
    int openBatches() const;
    // The paths gathered for the open batches, all together.
    int gatheredFiles() const;
    // Records the gathered files that exist as "wait" rows of parentTaskId, all or none; false when no
    // row was recorded.
    bool addSubFiles(quint64 parentTaskId, const QString& batchId);
    // Records the paths that are files as "wait" rows of parentTaskId, all or none; their bytes, or nullopt when no
    // row was recorded.
    std::optional<qint64> recordSubFiles(quint64 parentTaskId, const QStringList& paths);
    // Bytes of the batch's recorded files.
    qint64 batchSize(quint64 parentTaskId) const;
    // Drops the batch's size once it was told.
    void removeBatch(quint64 parentTaskId);
    void subFiles(quint64 parentTaskId, QList<BatchSubFileRecord>& list);
    bool setSubFileSuccess(const BatchSubFileRecord& record);
    // Marks the rows "success" in one transaction, all or none.
    bool setSubFilesSuccess(const QList<BatchSubFileRecord>& records);
    // Deletes the rows whose batch has no row in the plug-ins' "pairdesk_record"; runs only once both tables exist,
    // false when one is missing.
    bool deleteOrphans();

private:
    BatchFileManager();
    // The largest task id of a batch or its files in this table and the plug-ins' records; 0 without any.
    quint64 largestStoredTaskId();

    std::unique_ptr<SqliteManager> m_sqlite;
    mutable QMutex m_batchMutex; // covers m_mapBatchFiles and m_mapBatchSize
    QMap<QString, QStringList> m_mapBatchFiles;
    QMap<quint64, qint64> m_mapBatchSize;
};
