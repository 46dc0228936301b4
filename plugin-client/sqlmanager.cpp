// SQLManager: the record store's statement builders and batches over a SqliteFrame.
#include "sqlmanager.h"

#include "clientlog.h"
#include "clientsettings.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <limits>

namespace {

// Turns maps of column names and values into SQL text with "?" placeholders plus a list of bound
// values, and runs such statements over one SqliteFrame. Names cannot be bound, so the builders
// test them as identifiers before they go into the text, while values go through boundValue() into
// the list in placeholder order. A builder writes its out parameter only when it succeeds, and
// otherwise leaves the reason in the frame's last error. Selects open the database, build and
// fetch in one path; dealData() writes a list as one transaction, and dealOperations() gives each
// operation a savepoint so that one failure does not undo the others.
bool isSqlName(const QString& name)
{
    return SqliteFrame::isIdentifier(name);
}

bool isOrderText(const QString& order)
{
    // The order goes into the statement as text, not as a bound value, so just this one spelling
    // is accepted; another case or extra blanks are refused.
    return order == QLatin1String("order by Time asc");
}

QString refusedName(const QString& name)
{
    return QStringLiteral("refused name \"%1\"").arg(name);
}

// A key column read as a number: the expression of its index and of the largest key.
QString numericValueOf(const QString& keyColumn)
{
    // indexNumericKey() and buildInsertFreshKey() must use the same expression: SQLite reads an
    // index on an expression only for a query that contains that expression.
    return QStringLiteral("CAST(%1 AS INTEGER)").arg(keyColumn);
}

// The value as the driver gets it: numbers as 64-bit integers or doubles, text never null (a null QString
// would bind NULL, which no condition matches).
std::optional<QVariant> boundValue(const QVariant& value)
{
    // Types not listed here, such as bool, uint, dates and an invalid QVariant, give nullopt,
    // which the callers turn into a refusal of the whole statement.
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return QVariant(value.toLongLong());
    case QMetaType::ULongLong: {
        const quint64 number = value.toULongLong();
        // The largest qint64 is 9223372036854775807; 9223372036854775808 would turn negative in
        // the cast below, so it is bound as text.
        if (number > quint64(std::numeric_limits<qint64>::max())) {
            return QVariant(QString::number(number)); // beyond SQLite's integers: keep every digit
        }
        return QVariant(qint64(number));
    }
    case QMetaType::Double:
        return value;
    case QMetaType::QString:
        return QVariant(value.toString().isNull() ? QStringLiteral("") : value.toString());
    default:
        return std::nullopt;
    }
}

QString unsupportedType(const QString& key, const QVariant& value)
{
    return QStringLiteral("unsupported value type %1 for \"%2\"").arg(QString::fromLatin1(value.typeName()), key);
}

// SQLITE_BUSY and SQLITE_LOCKED: another connection holds the lock the statement needs.
bool isLockError(const QSqlError& error)
{
    return error.nativeErrorCode() == QLatin1String("5") || error.nativeErrorCode() == QLatin1String("6");
}

} // namespace

SQLManager::SQLManager(QObject* parent) : QObject(parent) {}

SQLManager::~SQLManager() = default;

void SQLManager::setDBName(const QString& dbName, const QString& connectionName)
{
    m_frame.setDatabase(dbName, connectionName, ClientSettings::instance().sqlBusyTimeoutMs());
    // Made now, not at first use, so that Qt Sql's connection registry and driver outlive this object when
    // it is a static destroyed at process exit.
    m_frame.connection();
}

bool SQLManager::openDB()
{
    QSqlDatabase db = m_frame.connection();
    return m_frame.open(db);
}

QString SQLManager::lastErrorString() const
{
    return m_frame.lastError();
}

bool SQLManager::refuse(const QString& reason) const
{
    return m_frame.refuse(reason);
}

// nullopt means that the read failed, which keeps a failure apart from a result without rows.
std::optional<QVariantList> SQLManager::fetchRows(const SqlStatement& statement)
{
    QSqlDatabase db = m_frame.connection();
    if (!m_frame.open(db)) {
        return std::nullopt;
    }
    return m_frame.rows(db, statement);
}

std::optional<QStringList> SQLManager::tableList()
{
    QSqlDatabase db = m_frame.connection();
    const std::optional<QStringList> names = m_frame.open(db) ? m_frame.tables(db) : std::nullopt;
    if (!names) {
        qCWarning(clientLog).noquote() << "SQLManager::getTableList failed:" << SqliteFrame::tableListText()
                                       << lastErrorString();
    }
    return names;
}

std::optional<QVariantList> SQLManager::tableInfo(const QString& table)
{
    if (!isSqlName(table)) {
        refuse(refusedName(table));
        qCWarning(clientLog).noquote() << "SQLManager::getTableInfo failed:" << lastErrorString();
        return std::nullopt;
    }
    const SqlStatement statement{QStringLiteral("PRAGMA table_info('%1');").arg(table), {}};
    const std::optional<QVariantList> rows = fetchRows(statement);
    if (!rows) {
        qCWarning(clientLog).noquote() << "SQLManager::getTableInfo failed:" << statement.text << lastErrorString();
    }
    return rows;
}

QStringList SQLManager::getTableList()
{
    // A failed read looks like a database without tables here; code that must tell the two apart
    // uses tableList(), as createTable() does.
    return tableList().value_or(QStringList());
}

// Three answers: true or false when the table's columns could be read, nullopt when they could
// not. Only the "name" entry of column is compared, not its type or other properties.
std::optional<bool> SQLManager::haveTableColum(const QString& table, const QVariantMap& column)
{
    const std::optional<QVariantList> rows = tableInfo(table);
    if (!rows) {
        return std::nullopt;
    }
    const QVariant name = column.value(QStringLiteral("name"));
    for (const QVariant& row : *rows) {
        if (row.toMap().value(QStringLiteral("name")) == name) {
            return true;
        }
    }
    return false;
}

bool SQLManager::createTable(const QString& table, const QList<QVariant>& columns, const QList<QVariant>& foreignKeys)
{
    QSqlDatabase db = m_frame.connection();
    if (!m_frame.open(db)) {
        return false;
    }
    // The statement depends on the tables that exist already, so a failed read of the list ends
    // the call instead of passing for an empty list.
    const std::optional<QStringList> tables = tableList();
    const std::optional<SqlStatement> statement =
        tables ? m_frame.createTableStatement(table, columns, foreignKeys, *tables) : std::nullopt;
    if (!statement) {
        return false;
    }
    QSqlQuery query(db);
    return m_frame.run(query, *statement);
}

bool SQLManager::indexNumericKey(const QString& table, const QString& keyColumn)
{
    // Picks the first name that does not pass, the table before the column; a null string tells
    // runSchemaStatement() that nothing is refused.
    const QString refused = isSqlName(table) ? (isSqlName(keyColumn) ? QString() : keyColumn) : table;
    // For table "record" and key "taskId" this gives CREATE INDEX IF NOT EXISTS
    // record_taskId_number ON record(CAST(taskId AS INTEGER)). A second call finds the index by
    // its name and changes nothing.
    return runSchemaStatement("indexNumericKey", refused,
                              QStringLiteral("CREATE INDEX IF NOT EXISTS %1_%2_number ON %1(%3);")
                                  .arg(table, keyColumn, numericValueOf(keyColumn)));
}

bool SQLManager::indexColumns(const QString& table, const QStringList& columns)
{
    const auto notName = std::find_if_not(columns.cbegin(), columns.cend(), isSqlName);
    // An empty name for no column: refused as any name that is no identifier.
    const QString refused = !isSqlName(table)           ? table
                            : notName != columns.cend() ? *notName
                            : columns.isEmpty()         ? QStringLiteral("")
                                                        : QString();
    // For table "record" and the columns "Time" and "state" the index is record_Time_state ON
    // record(Time, state). IF NOT EXISTS goes by the name alone, and the column order counts in
    // both the name and the index.
    return runSchemaStatement("indexColumns", refused,
                              QStringLiteral("CREATE INDEX IF NOT EXISTS %1_%2 ON %1(%3);")
                                  .arg(table, columns.join(QLatin1Char('_')), columns.join(QLatin1String(", "))));
}

bool SQLManager::deleteTable(const QString& table)
{
    // Without IF EXISTS, dropping a table that is not there is an error: it is logged and gives
    // false.
    return runSchemaStatement("deleteTable", isSqlName(table) ? QString() : table,
                              QStringLiteral("DROP TABLE %1;").arg(table));
}

// The common path of the schema calls. The callers build text before the names are judged, so it
// must not be run, or even logged, when refusedIdentifier is set.
bool SQLManager::runSchemaStatement(const char* operation, const QString& refusedIdentifier, const QString& text)
{
    const QString failed = QStringLiteral("SQLManager::%1 failed:").arg(QLatin1String(operation));
    // Tests for null and not for empty: indexColumns() passes an empty, non-null string for a list
    // without columns, and that must be refused as well.
    if (!refusedIdentifier.isNull()) {
        refuse(refusedName(refusedIdentifier));
        qCWarning(clientLog).noquote() << failed << lastErrorString();
        return false;
    }
    const SqlStatement statement{text, {}};
    QSqlDatabase db = m_frame.connection();
    if (!m_frame.open(db)) {
        return false;
    }
    QSqlQuery query(db);
    if (!m_frame.run(query, statement)) {
        qCWarning(clientLog).noquote() << failed << statement.text << lastErrorString();
        return false;
    }
    return true;
}

// Makes the text after WHERE, with the clauses in the map's key order. A key ending in "!=" asks
// for inequality: {"state!=": 3, "taskId": "a"} becomes "state != ? AND taskId = ?" with 3 and "a"
// appended to values. On a refusal values stays as it was, since the new ones are gathered in a
// local list first.
std::optional<QString> SQLManager::getCondition(const QVariantMap& conditions, QVariantList& values) const
{
    if (conditions.isEmpty()) {
        // An empty map matches every row. That suits a select; buildUpdate() and buildDelete()
        // refuse an empty map before they get here.
        return QStringLiteral("1=1");
    }
    QStringList clauses;
    QVariantList bound;
    for (auto it = conditions.cbegin(); it != conditions.cend(); ++it) {
        const bool unequal = it.key().endsWith(QLatin1String("!="));
        const QString column = unequal ? it.key().chopped(2) : it.key();
        if (!isSqlName(column)) {
            refuse(refusedName(it.key()));
            return std::nullopt;
        }
        const std::optional<QVariant> value = boundValue(it.value());
        if (!value) {
            refuse(unsupportedType(it.key(), it.value()));
            return std::nullopt;
        }
        clauses.append(column + (unequal ? QLatin1String(" != ?") : QLatin1String(" = ?")));
        bound.append(*value);
    }
    // Appends and does not replace: buildUpdate() passes a list that already holds the values of
    // its SET part, whose placeholders come first in the text.
    values += bound;
    return clauses.join(QLatin1String(" AND "));
}

// Fills both lists in step, so that columns.at(i) belongs to values.at(i). After a refusal they
// may be partly filled; the callers pass local lists and drop them.
bool SQLManager::boundColumns(const QVariantMap& map, QStringList& columns, QVariantList& values) const
{
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!isSqlName(it.key())) {
            return refuse(refusedName(it.key()));
        }
        const std::optional<QVariant> value = boundValue(it.value());
        if (!value) {
            return refuse(unsupportedType(it.key(), it.value()));
        }
        columns.append(it.key());
        values.append(*value);
    }
    return true;
}

bool SQLManager::buildInsert(SqlStatement& out, const QString& table, const QVariantMap& values) const
{
    if (!isSqlName(table)) {
        return refuse(refusedName(table));
    }
    if (values.isEmpty()) {
        return refuse(QStringLiteral("an insert needs a value"));
    }
    QStringList columns;
    QVariantList bound;
    if (!boundColumns(values, columns, bound)) {
        return false;
    }
    // Three columns give "?, ?, ?, ", and cutting the last two characters leaves "?, ?, ?". The
    // empty map was refused above, so there is at least one placeholder.
    const QString placeholders = QStringLiteral("?, ").repeated(columns.size()).chopped(2);
    out = SqlStatement{
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, columns.join(QLatin1String(", ")), placeholders),
        bound};
    return true;
}

// Builds an insert that chooses its key while it runs: the given key if it is set and not in the
// table yet, otherwise a new one. As the choice is part of the statement, it sees the rows that
// earlier statements of the same transaction inserted, which a key worked out in advance would
// not.
bool SQLManager::buildInsertFreshKey(SqlStatement& out, const QString& table, const QVariantMap& values,
                                     const QString& keyColumn, qint64 freshFloor) const
{
    if (!isSqlName(table) || !isSqlName(keyColumn)) {
        return refuse(refusedName(isSqlName(table) ? keyColumn : table));
    }
    // The loop below makes an expression only for columns present in the map, so without this
    // entry the row would be inserted with no key at all. The value itself may be empty or 0.
    if (!values.contains(keyColumn)) {
        return refuse(QStringLiteral("an insert under a fresh key needs a value of \"%1\"").arg(keyColumn));
    }
    QStringList columns;
    QVariantList bound;
    if (!boundColumns(values, columns, bound)) {
        return false;
    }
    QStringList expressions;
    QVariantList expressionValues;
    for (int i = 0; i < columns.size(); ++i) {
        if (columns.at(i) != keyColumn) {
            expressions.append(QStringLiteral("?"));
            expressionValues.append(bound.at(i));
            continue;
        }
        const QString key = bound.at(i).toString();
        // An empty or null text, the text "0" and the number 0 all count as no key.
        const bool unset = key.isEmpty() || key == QLatin1String("0");
        // With a freshFloor of 1000 and 1500 as the largest key, an unset key or one already taken
        // becomes max(1000, 1500 + 1) = 1501, stored as the text "1501"; in an empty table
        // coalesce gives 0 and the result is max(1000, 0 + 1) = 1000. A free key such as "1600" is
        // kept through the ELSE branch.
        expressions.append(QStringLiteral("CASE WHEN ? OR EXISTS (SELECT 1 FROM %1 WHERE %2 = ?) THEN CAST(max(?, "
                                          "coalesce((SELECT max(%3) FROM %1), 0) + 1) AS TEXT) ELSE ? END")
                               .arg(table, keyColumn, numericValueOf(keyColumn)));
        // One value for each "?" of the expression, in its order: the unset flag, the key to look
        // for, the floor and the key to keep. A change to the expression has to change this list
        // with it.
        expressionValues += QVariantList{int(unset), bound.at(i), freshFloor, bound.at(i)};
    }
    out = SqlStatement{QStringLiteral("INSERT INTO %1 (%2) SELECT %3")
                           .arg(table, columns.join(QLatin1String(", ")), expressions.join(QLatin1String(", "))),
                       expressionValues};
    return true;
}

bool SQLManager::buildUpdate(SqlStatement& out, const QString& table, const QVariantMap& set,
                             const QVariantMap& conditions) const
{
    if (!isSqlName(table)) {
        return refuse(refusedName(table));
    }
    // getCondition() would turn an empty condition map into "1=1", and the update would then reach
    // every row of the table.
    if (set.isEmpty() || conditions.isEmpty()) {
        return refuse(QStringLiteral("an update needs an assignment and a condition"));
    }
    QStringList columns;
    QVariantList bound;
    if (!boundColumns(set, columns, bound)) {
        return false;
    }
    // Adds the condition's values behind the assigned ones in bound, the order in which their
    // placeholders stand in the UPDATE.
    const std::optional<QString> condition = getCondition(conditions, bound);
    if (!condition) {
        return false;
    }
    // The separator carries the " = ?" of every column but the last, which gets its own from the
    // pattern: columns a and b become "a = ?, b = ?".
    out = SqlStatement{
        QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3").arg(table, columns.join(QLatin1String(" = ?, ")), *condition),
        bound};
    return true;
}

// Only builds the statement and does not touch the database; the caller runs it, for instance
// through dealData(). insertDataFreshKey() and updateData() work the same way.
bool SQLManager::insertData(SqlStatement& out, const QString& table, const QVariantMap& values)
{
    // Cleared first, so that an error left by an earlier call is not taken for one of this call.
    m_frame.setLastError(QString());
    if (!buildInsert(out, table, values)) {
        qCWarning(clientLog).noquote() << "插入数据失败" << lastErrorString();
        return false;
    }
    return true;
}

bool SQLManager::insertDataFreshKey(SqlStatement& out, const QString& table, const QVariantMap& values,
                                    const QString& keyColumn, qint64 freshFloor)
{
    m_frame.setLastError(QString());
    if (!buildInsertFreshKey(out, table, values, keyColumn, freshFloor)) {
        qCWarning(clientLog).noquote() << "插入数据失败" << lastErrorString();
        return false;
    }
    return true;
}

bool SQLManager::updateData(SqlStatement& out, const QString& table, const QVariantMap& set,
                            const QVariantMap& conditions)
{
    m_frame.setLastError(QString());
    if (!buildUpdate(out, table, set, conditions)) {
        qCWarning(clientLog).noquote() << "更新数据失败！！！" << lastErrorString();
        return false;
    }
    return true;
}

bool SQLManager::buildDelete(SqlStatement& out, const QString& table, const QVariantMap& conditions) const
{
    if (!isSqlName(table)) {
        return refuse(refusedName(table));
    }
    // As in buildUpdate(), an empty map would become "1=1" and empty the table.
    if (conditions.isEmpty()) {
        return refuse(QStringLiteral("a delete needs a condition"));
    }
    QVariantList values;
    const std::optional<QString> condition = getCondition(conditions, values);
    if (!condition) {
        return false;
    }
    out = SqlStatement{QStringLiteral("DELETE FROM %1 WHERE %2").arg(table, *condition), values};
    return true;
}

bool SQLManager::deleteStatement(SqlStatement& out, const QString& table, const QVariantMap& conditions)
{
    m_frame.setLastError(QString());
    return buildDelete(out, table, conditions);
}

// Runs the delete at once, on its own and outside any transaction begun here, whereas
// deleteStatement() only builds it for a later batch.
bool SQLManager::deleteData(SqlStatement& out, const QString& table, const QVariantMap& conditions)
{
    SqlStatement statement;
    if (!deleteStatement(statement, table, conditions)) {
        return false;
    }
    QSqlDatabase db = m_frame.connection();
    if (!m_frame.open(db)) {
        return false;
    }
    QSqlQuery query(db);
    if (!m_frame.run(query, statement)) {
        return false;
    }
    // Handed out only after the delete ran, so out keeps its former content on a failure.
    out = statement;
    return true;
}

// Empty conditions are allowed and read the whole table. Of the order map only the entry "order"
// is looked at, and it must be the one text that isOrderText() accepts.
bool SQLManager::buildSelect(SqlStatement& out, const QString& table, const QVariantMap& conditions,
                             const QVariantMap& order) const
{
    if (!isSqlName(table)) {
        return refuse(refusedName(table));
    }
    QVariantList values;
    const std::optional<QString> condition = getCondition(conditions, values);
    if (!condition) {
        return false;
    }
    QString text = QStringLiteral("SELECT * FROM %1 WHERE %2").arg(table, *condition);
    if (order.contains(QStringLiteral("order"))) {
        const QString orderText = order.value(QStringLiteral("order")).toString();
        if (!isOrderText(orderText)) {
            return refuse(QStringLiteral("refused order \"%1\"").arg(orderText));
        }
        text += QLatin1Char(' ') + orderText;
    }
    out = SqlStatement{text, values};
    return true;
}

// The frame shared by the selects: open, build, fetch, and log a failure under the name given in
// operation. The caller gets an empty list both for a failure and for no matching rows.
QList<QVariant> SQLManager::selectRows(const char* operation, const std::function<bool(SqlStatement&)>& build)
{
    QSqlDatabase db = m_frame.connection();
    if (!m_frame.open(db)) {
        return {};
    }
    m_frame.setLastError(QString());
    SqlStatement statement;
    const std::optional<QVariantList> rows = build(statement) ? fetchRows(statement) : std::nullopt;
    if (!rows) {
        // When build refused, statement is still empty, so the log shows the reason alone; when
        // the fetch failed, it shows the SQL as well.
        qCWarning(clientLog).noquote() << QStringLiteral("SQLManager::%1 failed:").arg(QLatin1String(operation))
                                       << statement.text << lastErrorString();
        return {};
    }
    return *rows;
}

QList<QVariant> SQLManager::selectDatas(const QString& table, const QVariantMap& conditions, const QVariantMap& order)
{
    return selectRows("selectDatas",
                      [&](SqlStatement& statement) { return buildSelect(statement, table, conditions, order); });
}

// Tests the table and the column, which both go into the statement as text, before the conditions
// are built; values is only touched when everything passes.
std::optional<QString> SQLManager::columnCondition(const QString& table, const QString& column,
                                                   const QVariantMap& conditions, QVariantList& values) const
{
    if (!isSqlName(table) || !isSqlName(column)) {
        refuse(refusedName(isSqlName(table) ? column : table));
        return std::nullopt;
    }
    return getCondition(conditions, values);
}

// Pages by position instead of by an offset: a page starts behind the last row of the one before,
// so rows added at the top in the meantime do not shift it. Without after it gives the first page.
bool SQLManager::buildPageSelect(SqlStatement& out, const QString& table, const QVariantMap& conditions,
                                 const QString& column, const std::optional<PagePosition>& after, int limit) const
{
    QVariantList values;
    const std::optional<QString> condition = columnCondition(table, column, conditions, values);
    if (!condition) {
        return false;
    }
    // rowid is named because "*" leaves out a table's implicit rowid, and the caller needs it from
    // the last row to make the next PagePosition.
    QString text = QStringLiteral("SELECT rowid, * FROM %1 WHERE %2").arg(table, *condition);
    if (after) {
        const std::optional<QVariant> value = boundValue(after->value);
        if (!value) {
            return refuse(unsupportedType(column, after->value));
        }
        // The first comparison is the range that the index is read from; the second keeps, of the rows with an
        // equal value, those that come after.
        text += QStringLiteral(" AND %1 <= ? AND (%1 < ? OR rowid < ?)").arg(column);
        // After value 50 and rowid 7, the row (50, 6) and the row (49, 9) follow, while (50, 7)
        // and (50, 8) do not. The value is bound twice, once for each comparison that uses it, and
        // the rowid last.
        values += QVariantList{*value, *value, after->rowid};
    }
    // rowid settles the order of rows with an equal value. Without it their order could differ
    // between two queries, and a page could repeat or skip some of them. The limit is the last
    // placeholder, so its value is appended last.
    text += QStringLiteral(" ORDER BY %1 DESC, rowid DESC LIMIT ?").arg(column);
    values.append(limit);
    out = SqlStatement{text, values};
    return true;
}

QList<QVariant> SQLManager::selectPage(const QString& table, const QVariantMap& conditions, const QString& column,
                                       const std::optional<PagePosition>& after, int limit)
{
    return selectRows("selectPage", [&](SqlStatement& statement) {
        return buildPageSelect(statement, table, conditions, column, after, limit);
    });
}

bool SQLManager::buildColumnSelect(SqlStatement& out, const QString& table, const QString& column,
                                   const QVariantMap& conditions) const
{
    QVariantList values;
    const std::optional<QString> condition = columnCondition(table, column, conditions, values);
    if (!condition) {
        return false;
    }
    out = SqlStatement{QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(column, table, *condition), values};
    return true;
}

QList<QVariant> SQLManager::selectColumn(const QString& table, const QString& column, const QVariantMap& conditions)
{
    QList<QVariant> values;
    const QList<QVariant> rows = selectRows("selectColumn", [&](SqlStatement& statement) {
        return buildColumnSelect(statement, table, column, conditions);
    });
    // Takes the single column out of each row's map. Duplicates stay, and as the select has no
    // ORDER BY, the order of the values must not be relied on.
    for (const QVariant& row : rows) {
        values.append(row.toMap().value(column));
    }
    return values;
}

// All or nothing: the first statement that fails undoes those before it. Use dealOperations()
// where the remaining work should survive a failure.
bool SQLManager::dealData(const QList<SqlStatement>& statements)
{
    QSqlDatabase db = m_frame.connection();
    if (!m_frame.open(db)) {
        return false;
    }
    // Qt's SQLite driver begins with a plain BEGIN, which takes the write lock only at the first
    // write, so a lock held by another process shows up in the statements below and not here.
    if (!db.transaction()) {
        m_frame.refuse(db.lastError().text());
        qCWarning(clientLog).noquote() << "SQLManager::dealData cannot begin a transaction:" << lastErrorString();
        return false;
    }
    // runAll() hands back the statement that failed, or null when all of them ran.
    if (const SqlStatement* failed = m_frame.runAll(db, statements)) {
        qCWarning(clientLog).noquote() << "SQLManager::dealData failed:" << failed->text << lastErrorString();
        db.rollback();
        return false;
    }
    if (!m_frame.commit(db)) {
        qCWarning(clientLog).noquote() << "SQLManager::dealData cannot commit:" << lastErrorString();
        return false;
    }
    return true;
}

bool SQLManager::runText(QSqlQuery& query, const QString& text)
{
    if (!m_frame.run(query, SqlStatement{text, {}})) {
        return false; // the query keeps its error
    }
    // Ends the statement, so that the same query object is free for the next control text. The
    // failing path skips this, because callers read lastError() from the query.
    query.finish();
    return true;
}

// Writes a batch as one transaction in which operations fail singly. Committed means that
// everything except the operations listed in failures is stored; Locked and Failed mean that the
// batch was not stored, and Locked sets apart the case in which another connection's lock was the
// cause.
SQLManager::BatchResult SQLManager::dealOperations(const QList<QList<SqlStatement>>& operations,
                                                   QList<OperationFailure>& failures)
{
    failures.clear();
    QSqlDatabase db = m_frame.connection();
    if (!m_frame.open(db)) {
        return BatchResult::Failed;
    }
    QSqlQuery query(db);
    // The write lock at once: a file that another process holds past the busy timeout leaves the batch untouched.
    if (!runText(query, QStringLiteral("BEGIN IMMEDIATE"))) {
        return isLockError(query.lastError()) ? BatchResult::Locked : BatchResult::Failed;
    }
    const bool ranAll = runSavepoints(db, operations, failures);
    const BatchResult result = commitOrRollBack(query, ranAll);
    // With the whole batch undone, a list of single failures would suggest that the other
    // operations were stored.
    if (result != BatchResult::Committed) {
        failures.clear();
    }
    return result;
}

// Runs each operation inside its own savepoint. If the second of three fails, failures gets index
// 1 with its error, and the changes of the first and third remain for the commit. False means that
// a control statement itself failed, in which case the whole batch has to be rolled back.
bool SQLManager::runSavepoints(QSqlDatabase& db, const QList<QList<SqlStatement>>& operations,
                               QList<OperationFailure>& failures)
{
    QSqlQuery control(db);
    for (int i = 0; i < operations.size(); ++i) {
        if (!runText(control, QStringLiteral("SAVEPOINT record_operation"))) {
            return false;
        }
        if (m_frame.runAll(db, operations.at(i))) {
            // The error is read before the rollback below, which runs through the same frame and
            // may replace it.
            failures.append({i, lastErrorString()});
            if (!runText(control, QStringLiteral("ROLLBACK TO record_operation"))) {
                return false;
            }
        }
        // Needed on both paths: ROLLBACK TO undoes the changes but leaves the savepoint open, and
        // only RELEASE removes it. Otherwise the savepoints of failed operations would pile up
        // inside the transaction.
        if (!runText(control, QStringLiteral("RELEASE record_operation"))) {
            return false;
        }
    }
    return true;
}

// Expects the query that ran BEGIN IMMEDIATE and ends that transaction one way or the other, so
// that the connection is not left inside it for the next batch.
SQLManager::BatchResult SQLManager::commitOrRollBack(QSqlQuery& query, bool ranAll)
{
    if (ranAll && runText(query, QStringLiteral("COMMIT"))) {
        return BatchResult::Committed;
    }
    // Read before the ROLLBACK, which reuses this query and would overwrite its error. When ranAll
    // is false, COMMIT was not tried and the query holds no error of interest, so the result is
    // Failed.
    const bool locked = ranAll && isLockError(query.lastError());
    const QString error = lastErrorString();
    runText(query, QStringLiteral("ROLLBACK"));
    // Puts back the error that caused the rollback, so that lastErrorString() does not report on
    // the ROLLBACK instead.
    m_frame.setLastError(error);
    return locked ? BatchResult::Locked : BatchResult::Failed;
}
