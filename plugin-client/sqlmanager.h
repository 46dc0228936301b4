// SQLManager: access to one SQLite file through Qt Sql, safe from any thread.
#pragma once

#include "sqliteframe.h"

#include <QObject>
#include <QSqlDatabase>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

// Every thread gets its own connection to the file, opened on its first use and removed when the thread
// ends, and its own last error (SqliteFrame). No lock of the instance is held across a statement: SQLite's own locks
// order the threads' statements as they order another process's, so one thread's wait for the file never holds
// another thread up.
//
// Names written into statement text (tables, columns, types, map keys) must be ASCII identifiers; condition
// keys may end with "!=" to ask for inequality. Values are always bound: int, qint64, quint64, double and
// text; any other type is refused.
class SQLManager : public QObject
{
    Q_OBJECT

public:
    explicit SQLManager(QObject* parent = nullptr);
    ~SQLManager() override;

    // Once, before any other operation.
    void setDBName(const QString& dbName, const QString& connectionName);
    bool openDB();
    QString lastErrorString() const;

    // columns: maps of "name", "type", "pk" (1: primary key), "notnull" (1: NOT NULL, else NULL).
    // foreignKeys: maps of "from", "table", "to", "on_update", "on_delete"; one whose table does not exist
    // yet or whose "from" is not a column of this table is left out.
    bool createTable(const QString& table, const QList<QVariant>& columns, const QList<QVariant>& foreignKeys);
    bool deleteTable(const QString& table);
    // An index of keyColumn read as a number, made unless the file has it, so that insertDataFreshKey finds the
    // largest key without reading the table.
    bool indexNumericKey(const QString& table, const QString& keyColumn);
    // An index of columns, in that order, made unless the file has it.
    bool indexColumns(const QString& table, const QStringList& columns);

    QStringList getTableList();
    // Whether the table has the column named by column["name"]; nothing when the catalogue cannot be read.
    std::optional<bool> haveTableColum(const QString& table, const QVariantMap& column);

    // "a = ? AND b != ?" in key order, the values appended to values; "1=1" for no condition.
    std::optional<QString> getCondition(const QVariantMap& conditions, QVariantList& values) const;
    // Builders: out gets the statement; nothing runs. A refused name or value logs and leaves out unchanged;
    // so does an update without a condition.
    bool insertData(SqlStatement& out, const QString& table, const QVariantMap& values);
    // As insertData, except that a keyColumn value that is empty, "0" or already in the table is replaced when the
    // statement runs: by freshFloor or by one above the largest numeric value of the column, whichever is greater,
    // written as decimal text. With indexNumericKey's index the largest value is read from the index.
    bool insertDataFreshKey(SqlStatement& out, const QString& table, const QVariantMap& values,
                            const QString& keyColumn, qint64 freshFloor);
    bool updateData(SqlStatement& out, const QString& table, const QVariantMap& set, const QVariantMap& conditions);
    // Runs the delete at once (never without a condition); on success out gets the statement too.
    bool deleteData(SqlStatement& out, const QString& table, const QVariantMap& conditions);
    // The delete that deleteData runs, into out; nothing runs.
    bool deleteStatement(SqlStatement& out, const QString& table, const QVariantMap& conditions);
    // order: only the key "order" is read, and only "order by Time asc" is taken.
    QList<QVariant> selectDatas(const QString& table, const QVariantMap& conditions, const QVariantMap& order);

    // Where a page of rows ends: the value of its ordering column and the rowid of its last row.
    struct PagePosition
    {
        QVariant value;
        qint64 rowid = 0;
    };
    // At most limit rows of table that match conditions, newest first by (column, rowid) and only those after
    // `after` in that order when it is set; each row carries its "rowid" too. With an index of the condition columns
    // and column, a page costs what its rows cost, wherever it lies.
    QList<QVariant> selectPage(const QString& table, const QVariantMap& conditions, const QString& column,
                               const std::optional<PagePosition>& after, int limit);
    // The values of column in the rows of table that match conditions, in no order.
    QList<QVariant> selectColumn(const QString& table, const QString& column, const QVariantMap& conditions);
    // All statements in one transaction; the first failure rolls everything back.
    bool dealData(const QList<SqlStatement>& statements);

    enum class BatchResult
    {
        Committed, // every operation that did not fail is in the file
        Locked,    // another process held the file past the busy timeout: nothing changed, the batch may be retried
        Failed,    // the transaction could not run: nothing changed
    };
    struct OperationFailure
    {
        int index;     // of the operation in the batch
        QString error; // the driver's text
    };
    // One transaction in which each operation (a list of statements) runs between a savepoint and its release: a
    // failing operation is rolled back alone and reported in failures, the others commit.
    BatchResult dealOperations(const QList<QList<SqlStatement>>& operations, QList<OperationFailure>& failures);

private:
    bool refuse(const QString& reason) const;
    // Runs text, a statement without values, under the lock; refusedIdentifier, when not null, is a name of it that
    // is refused instead.
    bool runSchemaStatement(const char* operation, const QString& refusedIdentifier, const QString& text);

    // Builders: on a refused name or value they set the last error and return false, leaving out unchanged.
    bool boundColumns(const QVariantMap& map, QStringList& columns, QVariantList& values) const;
    bool buildInsert(SqlStatement& out, const QString& table, const QVariantMap& values) const;
    bool buildInsertFreshKey(SqlStatement& out, const QString& table, const QVariantMap& values,
                             const QString& keyColumn, qint64 freshFloor) const;
    bool buildUpdate(SqlStatement& out, const QString& table, const QVariantMap& set,
                     const QVariantMap& conditions) const;
    bool buildDelete(SqlStatement& out, const QString& table, const QVariantMap& conditions) const;
    bool buildSelect(SqlStatement& out, const QString& table, const QVariantMap& conditions,
                     const QVariantMap& order) const;
    // The condition of a select from table that names column, its values appended to values; nothing, with the reason
    // as the last error, for a name that may not be written or a condition that cannot be built.
    std::optional<QString> columnCondition(const QString& table, const QString& column, const QVariantMap& conditions,
                                           QVariantList& values) const;
    bool buildPageSelect(SqlStatement& out, const QString& table, const QVariantMap& conditions, const QString& column,
                         const std::optional<PagePosition>& after, int limit) const;
    bool buildColumnSelect(SqlStatement& out, const QString& table, const QString& column,
                           const QVariantMap& conditions) const;
    // Opens, builds the select with build and reads its rows; none, with the failure logged under operation, when
    // it cannot be built or run.
    QList<QVariant> selectRows(const char* operation, const std::function<bool(SqlStatement&)>& build);

    // Runners on the calling thread's connection.
    std::optional<QVariantList> fetchRows(const SqlStatement& statement);
    std::optional<QStringList> tableList();
    std::optional<QVariantList> tableInfo(const QString& table);
    bool runText(QSqlQuery& query, const QString& text);
    bool runSavepoints(QSqlDatabase& db, const QList<QList<SqlStatement>>& operations,
                       QList<OperationFailure>& failures);
    BatchResult commitOrRollBack(QSqlQuery& query, bool ranAll);

    SqliteFrame m_frame;
};
