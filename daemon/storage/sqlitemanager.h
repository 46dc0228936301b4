// SqliteManager: the daemon's SQLite access, one instance per store.
#pragma once

#include "sqliteframe.h"

#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

class QSqlDatabase;

// Every operation locks the instance, opens the file, runs and closes it again. Each thread gets a
// connection and a last error of its own (SqliteFrame). Rows are maps from column name to value; values are always
// bound, and table, column and ordering names must be plain identifiers.
class SqliteManager : public QObject
{
    Q_OBJECT
public:
    explicit SqliteManager(QObject* parent = nullptr);
    ~SqliteManager() override;

    void setDatabase(const QString& path, const QString& connectionName);
    // Opens and closes the calling thread's connection.
    bool open();
    void close();
    // The calling thread's.
    QString lastError() const;

    // A fixed statement without values.
    bool exec(const QString& statement);
    // The statements in one transaction: all of them or none.
    bool execTransaction(const QList<SqlStatement>& statements);

    QStringList tables();
    bool dropTable(const QString& table);
    // columns: maps of "name", "type", "pk", "notnull"; foreignKeys: maps of "from", "table", "to",
    // "on_update", "on_delete", kept only when "table" exists and "from" is a column.
    bool createTable(const QString& table, const QVariantList& columns, const QVariantList& foreignKeys);
    // Creates the table unless the file has it; logs the table list and a failure.
    bool ensureTable(const QString& table, const QVariantList& columns);
    QVariantList tableInfo(const QString& table);
    QStringList primaryKeys(const QString& table);
    bool hasColumn(const QString& table, const QVariantMap& columnInfo);
    QVariantList foreignKeyList(const QString& table);
    QStringList referencedTables(const QString& table);
    bool addColumns(const QString& table, const QVariantMap& column);

    bool insert(const QString& table, const QVariantMap& row);
    bool replace(const QString& table, const QVariantMap& row);
    // Inserts row by row; returns how many were inserted.
    int insertList(const QString& table, const QVariantList& rows);
    // Requires every row to match all conditions; none when a condition name is not an identifier.
    bool remove(const QString& table, const QVariantMap& conditions);
    bool update(const QString& table, const QVariantMap& values, const QVariantMap& conditions);
    // orderBy, when given, orders the rows descending by that column.
    QVariantList select(const QString& table, const QVariantMap& conditions, const QString& orderBy = QString());
    // The rows of a fixed SELECT, as maps of column names to values.
    QVariantList select(const SqlStatement& statement);

    // "a=? AND b=?" with the values in key order; none when a key is not an identifier.
    static std::optional<SqlStatement> whereClause(const QVariantMap& conditions);
    // The INSERT of row into table, for execTransaction; none when a name is not an identifier.
    static std::optional<SqlStatement> insertStatement(const QString& table, const QVariantMap& row);
    // The UPDATE of the rows matching all conditions, for execTransaction; none when a name is not an identifier or
    // values or conditions are empty.
    static std::optional<SqlStatement> updateStatement(const QString& table, const QVariantMap& values,
                                                       const QVariantMap& conditions);
    // A column description for createTable.
    static QVariantMap columnDescription(const QString& name, const QString& type, bool primaryKey, bool notNull);
    // Closes and removes every connection of every instance; only once the threads that used them have ended.
    static void removeAllConnections();

private:
    friend class SqliteManagerTestAccess;

    enum class Logging
    {
        Silent,
        LogFailure
    };

    template <typename Result, typename Body> Result inFrame(Body body);
    // Stores reason as the error text and returns false.
    bool refuse(const QString& reason, Logging logging);
    bool acceptNames(const QStringList& names);
    void logFailure(const QString& statement);
    bool runOnce(QSqlDatabase& db, const SqlStatement& statement, Logging logging);
    // Logs a failure.
    QVariantList rows(QSqlDatabase& db, const SqlStatement& statement);
    QStringList tablesOf(QSqlDatabase& db);
    QVariantList pragmaRows(const QString& pragma, const QString& table, int fieldCount);
    bool writeRow(const QString& verb, const QString& table, const QVariantMap& row);

    QMutex m_mutex; // serialises every operation on the file
    SqliteFrame m_frame;
    // Starts the transaction; tests replace it to make BEGIN fail.
    std::function<bool(QSqlDatabase&)> m_beginTransaction;
};
