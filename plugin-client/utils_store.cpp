// Utils: the transfer-record store on "pairdesk_transmission_record.db".
#include "utils.h"

#include "clientlog.h"
#include "clientsettings.h"
#include "keptphonetext.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QStandardPaths>

namespace {

// Builds the statements and queries of the transfer-record table and hands them to
// m_recordSqlManager. The current table name is shared state under m_stateMutex; the record
// methods fetch it through tableName() at the time of the call, so createTable or setTableName has
// to come first. The insert, update and delete methods give an SqlStatement back through out, and
// dealDB or dealOperations takes such statements. Work passed to writeLater goes to
// m_windowsWriter, which is stopped at the end of the application or, at the latest, with this
// object.
struct RecordColumn
{
    const char* name;
    const char* type;
    // 1 marks the key column; TaskId alone has it.
    int pk;
    int notnull;
};

// The layout the history panel, the dock's writer and the daemon rely on.
constexpr RecordColumn kRecordColumns[] = {
    {"TaskId", "VARCHAR", 1, 1}, {"TesselId", "VARCHAR", 0, 0}, {"Sender", "VARCHAR", 0, 0},
    {"Type", "VARCHAR", 0, 1},   {"Info", "VARCHAR", 0, 1},     {"Size", "TINYINT", 0, 0},
    {"Time", "VARCHAR", 0, 1},   {"Percent", "TINYINT", 0, 0},  {"Status", "VARCHAR", 0, 0},
};

// Turns the fixed layout into the maps that createTable passes on. The first row, for example,
// becomes name "TaskId", type "VARCHAR", pk 1, notnull 1. The key "name" is also the one
// checkColumnName searches by.
QList<QVariant> recordColumns()
{
    QList<QVariant> columns;
    for (const RecordColumn& column : kRecordColumns) {
        columns.append(QVariantMap{{QStringLiteral("name"), QString::fromLatin1(column.name)},
                                   {QStringLiteral("type"), QString::fromLatin1(column.type)},
                                   {QStringLiteral("pk"), column.pk},
                                   {QStringLiteral("notnull"), column.notnull}});
    }
    return columns;
}

} // namespace

// The local static is built once, on the first call, even if several threads race for it, and is
// destroyed during static destruction.
Utils* Utils::instance()
{
    static Utils utils;
    return &utils;
}

Utils::Utils()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::HomeLocation) +
                           QStringLiteral("/.local/share/vorlen/vorlen-pairdesk/");
    // mkpath also creates missing parents. It comes before the database name is set because SQLite
    // can create a file but not the folder around it.
    QDir().mkpath(folder);
    m_dbName = folder + QStringLiteral("pairdesk_transmission_record.db");
    qInfo().noquote() << "数据库名为" << m_dbName;
    m_recordSqlManager.setDBName(m_dbName, QStringLiteral("mobile_transmission_record"));
    // Runs when the QCoreApplication is destroyed, which is earlier than the destructor of this
    // static object.
    qAddPostRoutine(stopWindowsWriter);
}

QString Utils::tableName() const
{
    // The caller gets a copy taken under the lock. The name may change right after, so a method
    // with several steps should read it once and keep it.
    QMutexLocker lock(&m_stateMutex);
    return m_tableName;
}

QStringList Utils::getTableList()
{
    return m_recordSqlManager.getTableList();
}

void Utils::setTableName(const QString& name)
{
    QMutexLocker lock(&m_stateMutex);
    m_tableName = name;
}

bool Utils::createTable(const QString& name)
{
    // The name is stored before the table is made, so tableName() returns it even when creation
    // fails.
    setTableName(name);
    qInfo().noquote() << "表名为" << name;
    if (!m_recordSqlManager.createTable(name, recordColumns(), {})) {
        qCWarning(clientLog).noquote() << "创建表失败！！！" << m_recordSqlManager.lastErrorString();
        return false;
    }
    return true;
}

// Has three outcomes: a table with TesselId stays as it is, one without it is dropped and made
// anew with the loss of its records, and one whose columns cannot be read is left alone.
void Utils::checkColumnName()
{
    const QString table = tableName();
    const std::optional<bool> hasAccountColumn =
        m_recordSqlManager.haveTableColum(table, {{QStringLiteral("name"), QStringLiteral("TesselId")}});
    // Must be tested before the value is used: taking a failed read for a missing column would
    // delete the records.
    if (!hasAccountColumn) {
        qCWarning(clientLog).noquote() << "checkColumnName cannot read the columns of" << table
                                       << m_recordSqlManager.lastErrorString();
        return;
    }
    qInfo().noquote() << "checkColumnName" << (*hasAccountColumn ? "true" : "false") << table;
    if (!*hasAccountColumn) {
        clearData();
    }
}

void Utils::clearData()
{
    // Read once, so that the drop and the new table concern the same name even if another thread
    // calls setTableName in between. After a failed drop nothing is created.
    const QString table = tableName();
    if (!m_recordSqlManager.deleteTable(table)) {
        qCWarning(clientLog).noquote() << "删除表失败！！！" << m_recordSqlManager.lastErrorString();
        return;
    }
    createTable(table);
}

bool Utils::openDB()
{
    if (!m_recordSqlManager.openDB()) {
        qInfo().noquote() << "打开数据库失败！！！";
        return false;
    }
    return true;
}

// The keys must match the names in kRecordColumns. Time is written from year down to second with
// fixed widths, so that sorting the text sorts by time: "2024-03-09 23:10:00" comes before
// "2024-03-10 08:05:00". Records of the same second tie.
QVariantMap Utils::recordValues(const QString& taskId, const QString& tesselId, const QString& sender,
                                const QString& type, const QString& info, quint64 size, const QDateTime& time,
                                int percent, const QString& status)
{
    return {
        {QStringLiteral("TaskId"), taskId},
        {QStringLiteral("TesselId"), tesselId},
        {QStringLiteral("Sender"), sender},
        {QStringLiteral("Type"), type},
        {QStringLiteral("Info"), info},
        {QStringLiteral("Size"), QVariant::fromValue(size)},
        {QStringLiteral("Time"), time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))},
        {QStringLiteral("Percent"), percent},
        {QStringLiteral("Status"), status},
    };
}

bool Utils::insertData(SqlStatement& out, const QString& taskId, const QString& tesselId, const QString& sender,
                       const QString& type, const QString& info, quint64 size, const QDateTime& time, int percent,
                       const QString& status)
{
    return m_recordSqlManager.insertData(
        out, tableName(), recordValues(taskId, tesselId, sender, type, info, size, time, percent, status));
}

bool Utils::insertDataUnderFreshTaskId(SqlStatement& out, const QString& taskId, const QString& tesselId,
                                       const QString& sender, const QString& type, const QString& info, quint64 size,
                                       const QDateTime& time, int percent, const QString& status)
{
    return m_recordSqlManager.insertDataFreshKey(
        out, tableName(), recordValues(taskId, tesselId, sender, type, info, size, time, percent, status),
        QStringLiteral("TaskId"), QDateTime::currentMSecsSinceEpoch());
}

bool Utils::indexTaskIds()
{
    return m_recordSqlManager.indexNumericKey(tableName(), QStringLiteral("TaskId"));
}

bool Utils::updateData(SqlStatement& out, const QVariantMap& set, const QVariantMap& conditions)
{
    return m_recordSqlManager.updateData(out, tableName(), set, conditions);
}

// Shortens the older texts of one account. The running sum "newer" counts the bytes of a row and
// of those newer than it, with rowid parting equal times. With keptBytes 1000 and texts of 600,
// 500 and 300 bytes, newest first, the sums are 600, 1100 and 1400, so the last two are cut if
// longer than kOlderPhoneTextCharacters. Size is computed from the uncut Info, and max() keeps a
// larger earlier value. Rows with a NULL Sender do not match.
SqlStatement Utils::cutOlderPhoneTexts(const QString& tesselId, qint64 keptBytes) const
{
    const QString statement = QStringLiteral(
        "UPDATE %1 SET Size = max(ifnull(Size, 0), length(CAST(Info AS BLOB))), Info = substr(Info, 1, ?) "
        "WHERE rowid IN (SELECT rowid FROM (SELECT rowid, Info, sum(length(CAST(Info AS BLOB))) OVER (ORDER BY Time "
        "DESC, rowid DESC) AS newer FROM %1 WHERE TesselId = ? AND Type = ? AND Sender != ?) "
        "WHERE newer > ? AND length(Info) > ?)");
    // The values must follow the order of the question marks: substr, TesselId, Type, Sender,
    // newer, length. The table name cannot be bound, so arg() puts it in both places of %1.
    return {statement.arg(tableName()),
            {kOlderPhoneTextCharacters, tesselId, QStringLiteral("TEXT"), QString(""), keptBytes,
             kOlderPhoneTextCharacters}};
}

bool Utils::deleteData(SqlStatement& out, const QVariantMap& conditions)
{
    if (!m_recordSqlManager.deleteData(out, tableName(), conditions)) {
        qCWarning(clientLog).noquote() << "删除数据失败！！！" << m_recordSqlManager.lastErrorString();
        return false;
    }
    return true;
}

bool Utils::deleteStatement(SqlStatement& out, const QVariantMap& conditions)
{
    if (!m_recordSqlManager.deleteStatement(out, tableName(), conditions)) {
        qCWarning(clientLog).noquote() << "删除数据失败！！！" << m_recordSqlManager.lastErrorString();
        return false;
    }
    return true;
}

QList<QVariant> Utils::selectData(QVariantMap conditions, const QVariantMap& order)
{
    return selectAccountData(getRealMobileTesselId(), std::move(conditions), order);
}

QList<QVariant> Utils::selectAccountData(const QString& tesselId, QVariantMap conditions, const QVariantMap& order)
{
    // insert() replaces an existing entry, so a TesselId among the caller's conditions gives way
    // to the argument.
    conditions.insert(QStringLiteral("TesselId"), tesselId);
    return m_recordSqlManager.selectDatas(tableName(), conditions, order);
}

// TesselId comes first because selectAccountPage fixes it to one value and then pages by Time,
// which this column order serves.
bool Utils::indexAccountTimes()
{
    return m_recordSqlManager.indexColumns(tableName(), {QStringLiteral("TesselId"), QStringLiteral("Time")});
}

QList<QVariant> Utils::selectAccountPage(const QString& tesselId, const std::optional<SQLManager::PagePosition>& after,
                                         int limit)
{
    return m_recordSqlManager.selectPage(tableName(), {{QStringLiteral("TesselId"), tesselId}}, QStringLiteral("Time"),
                                         after, limit);
}

QList<QVariant> Utils::selectAccountTaskIds(const QString& tesselId)
{
    return m_recordSqlManager.selectColumn(tableName(), QStringLiteral("TaskId"),
                                           {{QStringLiteral("TesselId"), tesselId}});
}

bool Utils::dealDB(const QList<SqlStatement>& statements)
{
    if (!m_recordSqlManager.dealData(statements)) {
        qCWarning(clientLog).noquote() << "处理数据失败！！！" << m_recordSqlManager.lastErrorString();
        return false;
    }
    return true;
}

SQLManager::BatchResult Utils::dealOperations(const QList<RecordOperation>& operations)
{
    // One inner list per operation, in the same order, so that failure.index also points into
    // operations.
    QList<QList<SqlStatement>> statements;
    statements.reserve(operations.size());
    for (const RecordOperation& operation : operations) {
        statements.append(operation.statements);
    }
    QList<SQLManager::OperationFailure> failures;
    const SQLManager::BatchResult result = m_recordSqlManager.dealOperations(statements, failures);
    if (result == SQLManager::BatchResult::Failed) {
        qCWarning(clientLog).noquote() << "处理数据失败！！！" << m_recordSqlManager.lastErrorString();
    }
    // Single failures are only logged here with their task; the caller gets just the result of the
    // batch.
    for (const SQLManager::OperationFailure& failure : failures) {
        qCWarning(clientLog).noquote() << "处理数据失败！！！" << failure.error << "task"
                                       << operations.at(failure.index).taskId;
    }
    return result;
}

// Repeats the whole batch while the file is locked. A batch that ends as Failed is not tried again
// and also returns true, so false means solely that a stop was requested during the lock. Since
// stopRequested is asked after an attempt, a batch is tried at least once even while stopping.
bool Utils::writeOperations(const QList<RecordOperation>& operations, const std::function<bool()>& stopRequested,
                            const std::function<void()>& pause)
{
    while (dealOperations(operations) == SQLManager::BatchResult::Locked) {
        if (stopRequested()) {
            qInfo() << "record writer: the record file stays locked;" << operations.size()
                    << "record operations are not written";
            return false;
        }
        qInfo() << "record writer: the record file is locked; the batch waits";
        pause();
    }
    return true;
}

void Utils::writeLater(const RecordOperation& operation)
{
    m_windowsWriter.queue(operation);
}

// While Qt Sql is whole: the application's end, unless the plug-in is unloaded before.
void Utils::stopWindowsWriter()
{
    instance()->m_windowsWriter.stopAndWait();
}

Utils::~Utils()
{
    // Removed first, so that Qt does not later call a routine that reaches for this destroyed
    // object. If the routine has already run, the next line stops the writer a second time, which
    // stopAndWait must allow.
    qRemovePostRoutine(stopWindowsWriter);
    m_windowsWriter.stopAndWait();
}
