// SqliteManager: the frame of an operation, the per-thread connections and the statements built from names.
#include "sqlitemanager.h"

#include "utils/daemonsettings.h"
#include "utils/logtext.h"

#include <QDebug>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace {

// Runs SQL for the stores, one operation at a time. An operation enters through inFrame, which
// locks m_mutex, opens the calling thread's connection, runs the body and closes the connection
// again. Values are bound to question marks, but table and column names become part of the SQL
// text, so the methods that build statements from names test these with isIdentifier first.
// Failures leave their reason in m_frame for lastError; some operations also log it, while the row
// writes stay silent and leave that to the caller.
bool allIdentifiers(const QStringList& names)
{
    return std::all_of(names.begin(), names.end(), SqliteFrame::isIdentifier);
}

// "a=?" for each column, joined by separator.
QString assignments(const QStringList& columns, const QString& separator)
{
    QStringList tests;
    for (const QString& column : columns) {
        tests.append(column + QStringLiteral("=?"));
    }
    return tests.join(separator);
}

std::optional<SqlStatement> rowStatement(const QString& verb, const QString& table, const QVariantMap& row)
{
    // A QVariantMap gives keys and values in the same sorted order, which pairs each column with
    // its mark. {Size: 5, Info: "a"} becomes "INSERT INTO t(Info,Size) VALUES(?,?)" with the
    // values "a" and 5.
    const QStringList columns = row.keys();
    if (!SqliteFrame::isIdentifier(table) || !allIdentifiers(columns)) {
        return std::nullopt;
    }
    QString marks = QStringLiteral("?,").repeated(columns.size());
    // Three columns give "?,?,?,", and the last comma has to go.
    marks.chop(1);
    return SqlStatement{verb + QStringLiteral(" INTO ") + table + QLatin1Char('(') + columns.join(QLatin1Char(',')) +
                            QStringLiteral(") VALUES(") + marks + QLatin1Char(')'),
                        row.values()};
}

} // namespace

SqliteManager::SqliteManager(QObject* parent)
    : QObject(parent), m_beginTransaction([](QSqlDatabase& db) { return db.transaction(); })
{
}

SqliteManager::~SqliteManager() = default;

void SqliteManager::setDatabase(const QString& path, const QString& connectionName)
{
    QMutexLocker lock(&m_mutex);
    m_frame.setDatabase(path, connectionName, DaemonSettings::instance().sqliteBusyTimeoutMs());
}

// A connection that does not open gives a default Result, that is false or an empty list, and body
// is not run. Bodies must not call a public method that enters the frame again: it would lock
// m_mutex a second time. They use helpers that take db, such as runOnce, rows and tablesOf.
template <typename Result, typename Body> Result SqliteManager::inFrame(Body body)
{
    QMutexLocker lock(&m_mutex);
    QSqlDatabase db = m_frame.connection();
    if (!m_frame.open(db)) {
        return Result();
    }
    Result result = body(db);
    db.close();
    return result;
}

// Leaves the connection open after the lock is released; the next operation in a frame on this
// thread closes it at its end.
bool SqliteManager::open()
{
    QMutexLocker lock(&m_mutex);
    QSqlDatabase db = m_frame.connection();
    return m_frame.open(db);
}

void SqliteManager::close()
{
    QMutexLocker lock(&m_mutex);
    m_frame.connection().close();
}

QString SqliteManager::lastError() const
{
    return m_frame.lastError();
}

// The result is always false, so that a caller can set the error and return in one statement.
bool SqliteManager::refuse(const QString& reason, Logging logging)
{
    m_frame.setLastError(reason);
    if (logging == Logging::LogFailure) {
        qCWarning(daemonLog).noquote() << "SqliteManager:" << reason;
    }
    return false;
}

bool SqliteManager::acceptNames(const QStringList& names)
{
    // Stops at the first bad name, and that is the one lastError tells.
    for (const QString& name : names) {
        if (!SqliteFrame::isIdentifier(name)) {
            return refuse(QStringLiteral("not a table or column name: ") + name, Logging::LogFailure);
        }
    }
    return true;
}

void SqliteManager::logFailure(const QString& statement)
{
    qCWarning(daemonLog).noquote() << statement << m_frame.lastError();
}

bool SqliteManager::runOnce(QSqlDatabase& db, const SqlStatement& statement, Logging logging)
{
    // The query lives only in this call, so it is gone before inFrame closes the connection under
    // it.
    QSqlQuery query(db);
    const bool ran = m_frame.run(query, statement);
    if (!ran && logging == Logging::LogFailure) {
        logFailure(statement.text);
    }
    return ran;
}

// A failed query and one without rows both give an empty list; only the log entry and lastError
// tell them apart.
QVariantList SqliteManager::rows(QSqlDatabase& db, const SqlStatement& statement)
{
    const std::optional<QVariantList> found = m_frame.rows(db, statement);
    if (!found) {
        logFailure(statement.text);
    }
    return found.value_or(QVariantList());
}

bool SqliteManager::exec(const QString& statement)
{
    return inFrame<bool>([&](QSqlDatabase& db) { return runOnce(db, {statement, {}}, Logging::LogFailure); });
}

bool SqliteManager::execTransaction(const QList<SqlStatement>& statements)
{
    return inFrame<bool>([&](QSqlDatabase& db) {
        if (!m_beginTransaction(db)) {
            return m_frame.refuse(db.lastError().text());
        }
        if (m_frame.runAll(db, statements)) {
            db.rollback();
            return false;
        }
        return m_frame.commit(db);
    });
}

QStringList SqliteManager::tablesOf(QSqlDatabase& db)
{
    const std::optional<QStringList> names = m_frame.tables(db);
    if (!names) {
        logFailure(SqliteFrame::tableListText());
    }
    return names.value_or(QStringList());
}

QStringList SqliteManager::tables()
{
    return inFrame<QStringList>([&](QSqlDatabase& db) { return tablesOf(db); });
}

bool SqliteManager::dropTable(const QString& table)
{
    return inFrame<bool>([&](QSqlDatabase& db) {
        // The name is tested before it is put into the text, and && keeps the statement from
        // running when it is refused.
        return acceptNames({table}) &&
               runOnce(db, {QStringLiteral("DROP TABLE ") + table + QLatin1Char(';'), {}}, Logging::LogFailure);
    });
}

bool SqliteManager::createTable(const QString& table, const QVariantList& columns, const QVariantList& foreignKeys)
{
    return inFrame<bool>([&](QSqlDatabase& db) {
        const std::optional<SqlStatement> statement =
            m_frame.createTableStatement(table, columns, foreignKeys, tablesOf(db));
        if (!statement) {
            qCWarning(daemonLog).noquote() << "SqliteManager:" << m_frame.lastError();
            return false;
        }
        qInfo().noquote() << statement->text;
        return runOnce(db, *statement, Logging::LogFailure);
    });
}

bool SqliteManager::ensureTable(const QString& table, const QVariantList& columns)
{
    const QStringList existing = tables();
    qInfo() << "tables:" << existing;
    // Only the name is compared: a table that exists with other columns is accepted as it is and
    // not altered.
    if (existing.contains(table)) {
        return true;
    }
    if (createTable(table, columns, {})) {
        return true;
    }
    qCWarning(daemonLog).noquote() << lastError();
    return false;
}

QVariantList SqliteManager::pragmaRows(const QString& pragma, const QString& table, int fieldCount)
{
    return inFrame<QVariantList>([&](QSqlDatabase& db) {
        QVariantList kept;
        if (!acceptNames({table})) {
            return kept;
        }
        const SqlStatement statement{
            QStringLiteral("PRAGMA ") + pragma + QStringLiteral("('") + table + QStringLiteral("');"), {}};
        for (const QVariant& row : rows(db, statement)) {
            if (row.toMap().size() == fieldCount) {
                kept.append(row);
            }
        }
        return kept;
    });
}

QVariantList SqliteManager::tableInfo(const QString& table)
{
    // SQLite describes a column in six fields: cid, name, type, notnull, dflt_value and pk.
    return pragmaRows(QStringLiteral("table_info"), table, 6);
}

QVariantList SqliteManager::foreignKeyList(const QString& table)
{
    return pragmaRows(QStringLiteral("foreign_key_list"), table, 8);
}

QStringList SqliteManager::primaryKeys(const QString& table)
{
    QStringList keys;
    for (const QVariant& item : tableInfo(table)) {
        const QVariantMap column = item.toMap();
        // pk is 0 outside the key and otherwise the column's place in it, counted from 1, so a key
        // of two columns has 1 and 2. The names are returned in the order of the table's columns.
        if (column.value(QStringLiteral("pk")).toInt() != 0) {
            keys.append(column.value(QStringLiteral("name")).toString());
        }
    }
    return keys;
}

// Compares whole maps, so columnInfo needs all six fields of tableInfo with equal values; the four
// that columnDescription gives do not match.
bool SqliteManager::hasColumn(const QString& table, const QVariantMap& columnInfo)
{
    const QVariantList columns = tableInfo(table);
    return std::any_of(columns.begin(), columns.end(),
                       [&](const QVariant& column) { return column.toMap() == columnInfo; });
}

QStringList SqliteManager::referencedTables(const QString& table)
{
    QStringList referenced;
    for (const QVariant& item : foreignKeyList(table)) {
        referenced.append(item.toMap().value(QStringLiteral("table")).toString());
    }
    return referenced;
}

// Adds one column and reads only "name" and "type" from the map; a "pk" or "notnull" entry has no
// effect.
bool SqliteManager::addColumns(const QString& table, const QVariantMap& column)
{
    const QString name = column.value(QStringLiteral("name")).toString();
    const QString type = column.value(QStringLiteral("type")).toString();
    return inFrame<bool>([&](QSqlDatabase& db) {
        if (!acceptNames({table, name})) {
            return false;
        }
        // The type cannot be bound as a value either, so it is tested like the names before it
        // joins the text.
        if (!SqliteFrame::isColumnType(type)) {
            return refuse(QStringLiteral("not a column type: ") + type, Logging::LogFailure);
        }
        const QString statement =
            QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" ADD COLUMN ") + name + QLatin1Char(' ') + type;
        return runOnce(db, {statement + QLatin1Char(';'), {}}, Logging::LogFailure);
    });
}

bool SqliteManager::writeRow(const QString& verb, const QString& table, const QVariantMap& row)
{
    return inFrame<bool>([&](QSqlDatabase& db) {
        // rowStatement gives nullopt for exactly the names that acceptNames refuses, so this order
        // is what lets its result be dereferenced.
        return acceptNames(QStringList{table} + row.keys()) &&
               runOnce(db, *rowStatement(verb, table, row), Logging::Silent);
    });
}

bool SqliteManager::insert(const QString& table, const QVariantMap& row)
{
    return writeRow(QStringLiteral("INSERT"), table, row);
}

// Where a row with the same key exists, SQLite deletes it and inserts the new one, so columns left
// out of row do not keep their old values.
bool SqliteManager::replace(const QString& table, const QVariantMap& row)
{
    return writeRow(QStringLiteral("REPLACE"), table, row);
}

// Each row is an insert of its own: a failing one is skipped and the others stay. Three rows of
// which one repeats a key give 2.
int SqliteManager::insertList(const QString& table, const QVariantList& rows)
{
    int inserted = 0;
    for (const QVariant& row : rows) {
        inserted += insert(table, row.toMap()) ? 1 : 0;
    }
    return inserted;
}

// {a: 1, b: 2} becomes "a=? AND b=?" with the values 1 and 2. A null value matches no row, since =
// with null is not true in SQL. Empty conditions give an empty text, which callers must rule out
// before they write WHERE.
std::optional<SqlStatement> SqliteManager::whereClause(const QVariantMap& conditions)
{
    const QStringList columns = conditions.keys();
    if (!allIdentifiers(columns)) {
        return std::nullopt;
    }
    return SqlStatement{assignments(columns, QStringLiteral(" AND ")), conditions.values()};
}

std::optional<SqlStatement> SqliteManager::insertStatement(const QString& table, const QVariantMap& row)
{
    return rowStatement(QStringLiteral("INSERT"), table, row);
}

bool SqliteManager::remove(const QString& table, const QVariantMap& conditions)
{
    return inFrame<bool>([&](QSqlDatabase& db) {
        if (!acceptNames(QStringList{table} + conditions.keys())) {
            return false;
        }
        // Tested ahead of the statement, which would otherwise end in a bare WHERE.
        if (conditions.isEmpty()) {
            return refuse(QStringLiteral("refused to delete every row of ") + table, Logging::Silent);
        }
        const SqlStatement where = *whereClause(conditions);
        return runOnce(db,
                       {QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE ") + where.text, where.values},
                       Logging::Silent);
    });
}

std::optional<SqlStatement> SqliteManager::updateStatement(const QString& table, const QVariantMap& values,
                                                           const QVariantMap& conditions)
{
    // Without values there is nothing to set, and without conditions the update would have no
    // WHERE to limit it; both give nullopt.
    if (!allIdentifiers(QStringList{table} + values.keys() + conditions.keys()) || values.isEmpty() ||
        conditions.isEmpty()) {
        return std::nullopt;
    }
    const SqlStatement where = *whereClause(conditions);
    // The marks of SET come before those of WHERE, so the values are joined in that order. Setting
    // Status to "success" where TaskId is "7" gives "SET Status=? WHERE TaskId=?" with "success"
    // first and "7" second.
    return SqlStatement{QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") +
                            assignments(values.keys(), QStringLiteral(",")) + QStringLiteral(" WHERE ") + where.text,
                        values.values() + where.values};
}

bool SqliteManager::update(const QString& table, const QVariantMap& values, const QVariantMap& conditions)
{
    return inFrame<bool>([&](QSqlDatabase& db) {
        // These tests cover the same cases as updateStatement, which makes its result present
        // below, and they add a reason for lastError that a nullopt could not carry.
        if (!acceptNames(QStringList{table} + values.keys() + conditions.keys())) {
            return false;
        }
        if (values.isEmpty() || conditions.isEmpty()) {
            return refuse(QStringLiteral("refused an update of ") + table +
                              QStringLiteral(" without values or condition"),
                          Logging::Silent);
        }
        return runOnce(db, *updateStatement(table, values, conditions), Logging::Silent);
    });
}

QVariantList SqliteManager::select(const SqlStatement& statement)
{
    return inFrame<QVariantList>([&](QSqlDatabase& db) { return rows(db, statement); });
}

QVariantList SqliteManager::select(const QString& table, const QVariantMap& conditions, const QString& orderBy)
{
    return inFrame<QVariantList>([&](QSqlDatabase& db) {
        QStringList names{table};
        names += conditions.keys();
        // An empty orderBy means no order and is left out, as it would fail the name test.
        if (!orderBy.isEmpty()) {
            names.append(orderBy);
        }
        if (!acceptNames(names)) {
            return QVariantList();
        }
        SqlStatement statement{QStringLiteral("SELECT * FROM ") + table, {}};
        if (!conditions.isEmpty()) {
            // Replaces the whole statement, so that the bound values come along; the SELECT part
            // is then put in front of the condition.
            statement = *whereClause(conditions);
            statement.text.prepend(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE "));
        }
        if (!orderBy.isEmpty()) {
            // A given order is always descending, largest value first.
            statement.text += QStringLiteral(" ORDER BY ") + orderBy + QStringLiteral(" DESC");
        }
        return rows(db, statement);
    });
}

QVariantMap SqliteManager::columnDescription(const QString& name, const QString& type, bool primaryKey, bool notNull)
{
    return {{QStringLiteral("name"), name},
            {QStringLiteral("type"), type},
            {QStringLiteral("pk"), primaryKey ? 1 : 0},
            {QStringLiteral("notnull"), notNull ? 1 : 0}};
}

void SqliteManager::removeAllConnections()
{
    SqliteFrame::removeAllConnections();
}
