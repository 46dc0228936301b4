// BatchFileManager: the gathered paths of folder uploads and the table of their files.
#include "batchfilemanager.h"

#include "sqlitemanager.h"
#include "utils/logtext.h"
#include "utils/paths.h"
#include "utils/randomids.h"

#include <QDebug>
#include <QFileInfo>

namespace {

// Keeps the files of folder uploads, first as paths in memory and then as table rows. addBatchFile
// gathers paths under a batch id; addSubFiles takes them out, has recordSubFiles write a "wait"
// row for each existing file, and adds their bytes to the size kept for the parent task. Later
// calls read the rows, mark them "success" or delete those without a parent record. m_batchMutex
// guards the two maps only and is not held while files are examined or the database is used.
const QString kTable = QStringLiteral("pairdesk_batch_detail_record");
// The plug-ins' table, which they make on their first start.
const QString kRecordTable = QStringLiteral("pairdesk_record");
const QString kTaskId = QStringLiteral("TaskId");
const QString kInfo = QStringLiteral("Info");
const QString kSize = QStringLiteral("Size");
const QString kStatus = QStringLiteral("Status");
const QString kParentTaskId = QStringLiteral("ParentTaskId");

BatchSubFileRecord recordOf(const QVariantMap& row)
{
    // The values fill BatchSubFileRecord by position, so their order must follow its fields. Both
    // ids are stored as text and are converted back here.
    return {row.value(kTaskId).toString().toULongLong(), row.value(kInfo).toString(), row.value(kSize).toULongLong(),
            row.value(kStatus).toString(), row.value(kParentTaskId).toString().toULongLong()};
}

} // namespace

BatchFileManager* BatchFileManager::instance()
{
    static BatchFileManager store;
    return &store;
}

BatchFileManager::BatchFileManager() : m_sqlite(new SqliteManager)
{
    m_sqlite->setDatabase(dataFolderPath() + QStringLiteral("pairdesk_transmission_record.db"),
                          QStringLiteral("pairdesk_transmission_record"));
    const QString varchar = QStringLiteral("VARCHAR");
    // The declared types limit nothing in SQLite: TINYINT gives the column integer affinity, which
    // holds values of up to 8 bytes, so the size of a 5 GB file fits.
    m_sqlite->ensureTable(kTable, {SqliteManager::columnDescription(kTaskId, varchar, true, true),
                                   SqliteManager::columnDescription(kInfo, varchar, false, true),
                                   SqliteManager::columnDescription(kSize, QStringLiteral("TINYINT"), false, true),
                                   SqliteManager::columnDescription(kStatus, varchar, false, true),
                                   SqliteManager::columnDescription(kParentTaskId, varchar, false, true)});
    // A large batch takes its ids ahead of the clock: a daemon started again soon after goes on above them.
    continueTaskIdsAfter(largestStoredTaskId());
}

quint64 BatchFileManager::largestStoredTaskId()
{
    // The ids are text, and as text "9" would be larger than "10"; the cast makes max compare
    // numbers. The column name id comes from the first SELECT and holds for the rows of the others
    // too.
    QString statement = QStringLiteral("SELECT max(CAST(%1 AS INTEGER)) AS id FROM %2 UNION ALL "
                                       "SELECT max(CAST(%3 AS INTEGER)) FROM %2")
                            .arg(kTaskId, kTable, kParentTaskId);
    // Naming a table that does not exist would make the whole statement fail, so the plug-ins'
    // table is added only when it is there.
    if (m_sqlite->tables().contains(kRecordTable)) {
        statement += QStringLiteral(" UNION ALL SELECT max(CAST(%1 AS INTEGER)) FROM %2").arg(kTaskId, kRecordTable);
    }
    quint64 largest = 0;
    for (const QVariant& row : m_sqlite->select(SqlStatement{statement, {}})) {
        // max over an empty table is null, which converts to 0 and leaves largest unchanged.
        largest = qMax(largest, row.toMap().value(QStringLiteral("id")).toULongLong());
    }
    return largest;
}

BatchFileManager::~BatchFileManager() = default;

void BatchFileManager::addBatchFile(const QString& batchId, const QString& path)
{
    QMutexLocker lock(&m_batchMutex);
    m_mapBatchFiles[batchId].append(path);
}

QStringList BatchFileManager::dropBatch(const QString& batchId)
{
    QMutexLocker lock(&m_batchMutex);
    return m_mapBatchFiles.take(batchId);
}

int BatchFileManager::openBatches() const
{
    QMutexLocker lock(&m_batchMutex);
    return m_mapBatchFiles.size();
}

int BatchFileManager::gatheredFiles() const
{
    QMutexLocker lock(&m_batchMutex);
    int files = 0;
    for (const QStringList& paths : m_mapBatchFiles) {
        files += paths.size();
    }
    return files;
}

// The batch is taken out of the map before anything is recorded, so its paths are gone even when
// this returns false. An unknown batch id gives an empty list and ends in false as well.
bool BatchFileManager::addSubFiles(quint64 parentTaskId, const QString& batchId)
{
    QStringList paths;
    {
        QMutexLocker lock(&m_batchMutex);
        paths = m_mapBatchFiles.take(batchId);
    }
    const std::optional<qint64> total = recordSubFiles(parentTaskId, paths);
    if (!total) {
        return false;
    }
    QMutexLocker lock(&m_batchMutex);
    // Adds instead of assigning: two batches of 300 and 200 bytes recorded for one parent give a
    // batchSize of 500.
    m_mapBatchSize[parentTaskId] += *total;
    return true;
}

// Leaves m_mapBatchSize alone; a caller that comes here directly gets the bytes only as the
// result.
std::optional<qint64> BatchFileManager::recordSubFiles(quint64 parentTaskId, const QStringList& paths)
{
    qInfo() << "subfile size: " << paths.size();
    QList<SqlStatement> inserts;
    qint64 total = 0;
    for (const QString& path : paths) {
        const QFileInfo file(path);
        // A folder or a vanished file is logged and skipped, and the remaining paths are still
        // recorded.
        if (!file.isFile()) {
            qCWarning(daemonLog) << "parent task id: " << parentTaskId << "  error!!!  file:" << logText(path)
                                 << " not exist!!!";
            continue;
        }
        total += file.size();
        // insertStatement gives nullopt when a name is no identifier, so dereferencing it relies
        // on the table and column constants staying plain names. Every row takes its own id, since
        // TaskId is the primary key.
        inserts.append(*SqliteManager::insertStatement(kTable, {{kTaskId, QString::number(uniqueTimestampMs())},
                                                                {kInfo, path},
                                                                {kSize, file.size()},
                                                                {kStatus, QStringLiteral("wait")},
                                                                {kParentTaskId, QString::number(parentTaskId)}}));
    }
    if (inserts.isEmpty()) {
        qInfo() << "parent task id: " << parentTaskId << " no file to record";
        return std::nullopt;
    }
    if (!m_sqlite->execTransaction(inserts)) {
        qCWarning(daemonLog).noquote() << m_sqlite->lastError();
        return std::nullopt;
    }
    return total;
}

qint64 BatchFileManager::batchSize(quint64 parentTaskId) const
{
    QMutexLocker lock(&m_batchMutex);
    // 0 for a parent that has no size, whether it was never recorded or already removed.
    return m_mapBatchSize.value(parentTaskId);
}

void BatchFileManager::removeBatch(quint64 parentTaskId)
{
    QMutexLocker lock(&m_batchMutex);
    m_mapBatchSize.remove(parentTaskId);
}

// Appends to list and does not clear it, so the caller's earlier entries stay in front.
void BatchFileManager::subFiles(quint64 parentTaskId, QList<BatchSubFileRecord>& list)
{
    for (const QVariant& row : m_sqlite->select(kTable, {{kParentTaskId, QString::number(parentTaskId)}})) {
        list.append(recordOf(row.toMap()));
    }
}

bool BatchFileManager::setSubFileSuccess(const BatchSubFileRecord& record)
{
    return setSubFilesSuccess({record});
}

bool BatchFileManager::setSubFilesSuccess(const QList<BatchSubFileRecord>& records)
{
    QList<SqlStatement> updates;
    for (const BatchSubFileRecord& record : records) {
        // Only the record's taskId is used; its other fields may be out of date.
        updates.append(*SqliteManager::updateStatement(kTable, {{kStatus, QStringLiteral("success")}},
                                                       {{kTaskId, QString::number(record.taskId)}}));
    }
    // An empty list counts as success and does not touch the database.
    return updates.isEmpty() || m_sqlite->execTransaction(updates);
}

bool BatchFileManager::deleteOrphans()
{
    const QStringList tables = m_sqlite->tables();
    if (!tables.contains(kTable) || !tables.contains(kRecordTable)) {
        // Names one missing table: the record table when this one exists, else this one, even if
        // both are missing.
        qInfo().noquote() << "no orphans to delete: the file lacks"
                          << (tables.contains(kTable) ? kRecordTable : kTable);
        return false;
    }
    // NOT IN is never true for an unmatched value once the inner list holds a null, so a null
    // TaskId among the records would keep every row.
    const QString statement = QStringLiteral("delete  from %1 where %2 not in (select TaskId from %3)")
                                  .arg(kTable, kParentTaskId, kRecordTable);
    if (!m_sqlite->exec(statement)) {
        qCWarning(daemonLog) << "delete subtask error";
        return false;
    }
    qInfo().noquote() << "delete data " << kTable << " success";
    return true;
}
