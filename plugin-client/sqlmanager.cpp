// SQLManager: per-thread connections, statement builders and the statement runners.
#include "sqlmanager.h"

#include "clientsettings.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <atomic>
#include <limits>

namespace {

std::atomic<int> g_connectionSerial{0};

bool isAsciiLetter(QChar ch)
{
    return (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z')) || (ch >= QLatin1Char('a') && ch <= QLatin1Char('z'));
}

// A name that may be written into statement text: ASCII letters, digits and "_", not starting with a digit.
bool isSqlName(const QString& name)
{
    if (name.isEmpty() || name.at(0).isDigit()) {
        return false;
    }
    for (const QChar ch : name) {
        if (!isAsciiLetter(ch) && ch != QLatin1Char('_') && !(ch >= QLatin1Char('0') && ch <= QLatin1Char('9'))) {
            return false;
        }
    }
    return true;
}

bool isForeignKeyAction(const QString& action)
{
    static const QStringList actions = {QStringLiteral("CASCADE"), QStringLiteral("SET NULL"),
                                        QStringLiteral("SET DEFAULT"), QStringLiteral("RESTRICT"),
                                        QStringLiteral("NO ACTION")};
    return actions.contains(action);
}

bool isOrderText(const QString& order)
{
    return order == QLatin1String("order by Time asc");
}

QString refusedName(const QString& name)
{
    return QStringLiteral("refused name \"%1\"").arg(name);
}

// The value as the driver gets it: numbers as 64-bit integers or doubles, text never null (a null QString
// would bind NULL, which no condition matches).
std::optional<QVariant> boundValue(const QVariant& value)
{
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return QVariant(value.toLongLong());
    case QMetaType::ULongLong: {
        const quint64 number = value.toULongLong();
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

QVariantMap rowOf(const QSqlRecord& record)
{
    QVariantMap row;
    for (int i = 0; i < record.count(); ++i) {
        row.insert(record.fieldName(i), record.value(i));
    }
    return row;
}

} // namespace

SQLManager::ThreadState::~ThreadState()
{
    if (connectionName.isEmpty()) {
        return;
    }
    QSqlDatabase::database(connectionName, false).close();
    QSqlDatabase::removeDatabase(connectionName);
}

SQLManager::SQLManager(QObject* parent) : QObject(parent) {}

SQLManager::~SQLManager()
{
    QMutexLocker lock(&m_mutex);
    // Only the calling thread's state can go here: every other thread using this object must have ended.
    m_threads.setLocalData(nullptr);
}

void SQLManager::setDBName(const QString& dbName, const QString& connectionName)
{
    QMutexLocker lock(&m_mutex);
    m_dbName = dbName;
    m_connectionName = connectionName;
    // Made now, not at first use, so that Qt Sql's connection registry and driver outlive this object when
    // it is a static destroyed at process exit.
    connection();
}

bool SQLManager::openDB()
{
    QMutexLocker lock(&m_mutex);
    QSqlDatabase db = connection();
    return open(db);
}

QString SQLManager::lastErrorString() const
{
    return threadState().lastError;
}

SQLManager::ThreadState& SQLManager::threadState() const
{
    if (!m_threads.hasLocalData()) {
        m_threads.setLocalData(new ThreadState);
    }
    return *m_threads.localData();
}

void SQLManager::setLastError(const QString& text) const
{
    threadState().lastError = text;
}

bool SQLManager::refuse(const QString& reason) const
{
    setLastError(reason);
    return false;
}

QSqlDatabase SQLManager::connection()
{
    ThreadState& state = threadState();
    if (!state.connectionName.isEmpty()) {
        return QSqlDatabase::database(state.connectionName, false);
    }
    state.connectionName = QStringLiteral("%1-%2").arg(m_connectionName).arg(++g_connectionSerial);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), state.connectionName);
    db.setDatabaseName(m_dbName);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(ClientSettings::instance().sqlBusyTimeoutMs()));
    return db;
}

bool SQLManager::open(QSqlDatabase& db)
{
    if (db.isOpen()) {
        return true;
    }
    const bool opened = db.open();
    setLastError(db.lastError().text());
    return opened;
}

bool SQLManager::run(QSqlQuery& query, const SqlStatement& statement)
{
    if (statement.text.isEmpty()) {
        return refuse(QStringLiteral("empty statement"));
    }
    if (!query.prepare(statement.text)) {
        return refuse(query.lastError().text());
    }
    for (const QVariant& value : statement.values) {
        query.addBindValue(value);
    }
    if (!query.exec()) {
        return refuse(query.lastError().text());
    }
    return true;
}

std::optional<QList<QVariantMap>> SQLManager::fetchRows(const SqlStatement& statement)
{
    QSqlDatabase db = connection();
    if (!open(db)) {
        return std::nullopt;
    }
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!run(query, statement)) {
        return std::nullopt;
    }
    QList<QVariantMap> rows;
    while (query.next()) {
        rows.append(rowOf(query.record()));
    }
    return rows;
}

std::optional<QStringList> SQLManager::tableList()
{
    const SqlStatement statement{QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name;"),
                                 {}};
    const std::optional<QList<QVariantMap>> rows = fetchRows(statement);
    if (!rows) {
        qInfo().noquote() << "SQLManager::getTableList failed:" << statement.text << lastErrorString();
        return std::nullopt;
    }
    QStringList names;
    for (const QVariantMap& row : *rows) {
        names.append(row.value(QStringLiteral("name")).toString());
    }
    return names;
}

std::optional<QList<QVariantMap>> SQLManager::tableInfo(const QString& table)
{
    if (!isSqlName(table)) {
        refuse(refusedName(table));
        qInfo().noquote() << "SQLManager::getTableInfo failed:" << lastErrorString();
        return std::nullopt;
    }
    const SqlStatement statement{QStringLiteral("PRAGMA table_info('%1');").arg(table), {}};
    const std::optional<QList<QVariantMap>> rows = fetchRows(statement);
    if (!rows) {
        qInfo().noquote() << "SQLManager::getTableInfo failed:" << statement.text << lastErrorString();
    }
    return rows;
}

QStringList SQLManager::getTableList()
{
    QMutexLocker lock(&m_mutex);
    return tableList().value_or(QStringList());
}

std::optional<bool> SQLManager::haveTableColum(const QString& table, const QVariantMap& column)
{
    QMutexLocker lock(&m_mutex);
    const std::optional<QList<QVariantMap>> rows = tableInfo(table);
    if (!rows) {
        return std::nullopt;
    }
    const QVariant name = column.value(QStringLiteral("name"));
    for (const QVariantMap& row : *rows) {
        if (row.value(QStringLiteral("name")) == name) {
            return true;
        }
    }
    return false;
}

bool SQLManager::createTable(const QString& table, const QList<QVariant>& columns, const QList<QVariant>& foreignKeys)
{
    QMutexLocker lock(&m_mutex);
    QSqlDatabase db = connection();
    if (!open(db)) {
        return false;
    }
    const std::optional<QStringList> tables = tableList();
    SqlStatement statement;
    if (!tables || !buildCreate(statement, table, columns, foreignKeys, *tables)) {
        return false;
    }
    QSqlQuery query(db);
    return run(query, statement);
}

bool SQLManager::buildCreate(SqlStatement& out, const QString& table, const QList<QVariant>& columns,
                             const QList<QVariant>& foreignKeys, const QStringList& existingTables) const
{
    if (!isSqlName(table)) {
        return refuse(refusedName(table));
    }
    if (columns.isEmpty()) {
        return refuse(QStringLiteral("a table needs a column"));
    }
    QString text = QStringLiteral("CREATE TABLE %1(").arg(table);
    QStringList columnNames;
    for (const QVariant& item : columns) {
        const QVariantMap column = item.toMap();
        const QString name = column.value(QStringLiteral("name")).toString();
        const QString type = column.value(QStringLiteral("type")).toString();
        if (!isSqlName(name) || !isSqlName(type)) {
            return refuse(refusedName(isSqlName(name) ? type : name));
        }
        text += name + QLatin1Char(' ') + type + QLatin1Char(' ');
        if (column.value(QStringLiteral("pk")).toInt() == 1) {
            text += QLatin1String("PRIMARY KEY ");
        }
        text +=
            column.value(QStringLiteral("notnull")).toInt() == 1 ? QLatin1String("NOT NULL,") : QLatin1String("NULL,");
        columnNames.append(name);
    }
    for (const QVariant& item : foreignKeys) {
        const QVariantMap key = item.toMap();
        const QString from = key.value(QStringLiteral("from")).toString();
        const QString referenced = key.value(QStringLiteral("table")).toString();
        if (!existingTables.contains(referenced) || !columnNames.contains(from)) {
            continue;
        }
        const QString to = key.value(QStringLiteral("to")).toString();
        const QString onUpdate = key.value(QStringLiteral("on_update")).toString();
        const QString onDelete = key.value(QStringLiteral("on_delete")).toString();
        if (!isSqlName(to) || !isForeignKeyAction(onUpdate) || !isForeignKeyAction(onDelete)) {
            return refuse(QStringLiteral("refused foreign key of \"%1\"").arg(from));
        }
        text += QStringLiteral("FOREIGN KEY(%1) REFERENCES %2(%3) ON UPDATE %4 ON DELETE %5,")
                    .arg(from, referenced, to, onUpdate, onDelete);
    }
    text.chop(1);
    text += QLatin1String(");");
    out = SqlStatement{text, {}};
    return true;
}

bool SQLManager::deleteTable(const QString& table)
{
    QMutexLocker lock(&m_mutex);
    if (!isSqlName(table)) {
        refuse(refusedName(table));
        qInfo().noquote() << "SQLManager::deleteTable failed:" << lastErrorString();
        return false;
    }
    const SqlStatement statement{QStringLiteral("DROP TABLE %1;").arg(table), {}};
    QSqlDatabase db = connection();
    if (!open(db)) {
        return false;
    }
    QSqlQuery query(db);
    if (!run(query, statement)) {
        qInfo().noquote() << "SQLManager::deleteTable failed:" << statement.text << lastErrorString();
        return false;
    }
    return true;
}

std::optional<QString> SQLManager::getCondition(const QVariantMap& conditions, QVariantList& values) const
{
    if (conditions.isEmpty()) {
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
    values += bound;
    return clauses.join(QLatin1String(" AND "));
}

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
    const QString placeholders = QStringLiteral("?, ").repeated(columns.size()).chopped(2);
    out = SqlStatement{
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, columns.join(QLatin1String(", ")), placeholders),
        bound};
    return true;
}

bool SQLManager::buildInsertFreshKey(SqlStatement& out, const QString& table, const QVariantMap& values,
                                     const QString& keyColumn, qint64 freshFloor) const
{
    if (!isSqlName(table) || !isSqlName(keyColumn)) {
        return refuse(refusedName(isSqlName(table) ? keyColumn : table));
    }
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
        const bool unset = key.isEmpty() || key == QLatin1String("0");
        expressions.append(QStringLiteral("CASE WHEN ? OR EXISTS (SELECT 1 FROM %1 WHERE %2 = ?) THEN CAST(max(?, "
                                          "coalesce((SELECT max(CAST(%2 AS INTEGER)) FROM %1), 0) + 1) AS TEXT) "
                                          "ELSE ? END")
                               .arg(table, keyColumn));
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
    if (set.isEmpty() || conditions.isEmpty()) {
        return refuse(QStringLiteral("an update needs an assignment and a condition"));
    }
    QStringList columns;
    QVariantList bound;
    if (!boundColumns(set, columns, bound)) {
        return false;
    }
    const std::optional<QString> condition = getCondition(conditions, bound);
    if (!condition) {
        return false;
    }
    out = SqlStatement{
        QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3").arg(table, columns.join(QLatin1String(" = ?, ")), *condition),
        bound};
    return true;
}

bool SQLManager::insertData(SqlStatement& out, const QString& table, const QVariantMap& values)
{
    setLastError(QString());
    if (!buildInsert(out, table, values)) {
        qInfo().noquote() << "插入数据失败" << lastErrorString();
        return false;
    }
    return true;
}

bool SQLManager::insertDataFreshKey(SqlStatement& out, const QString& table, const QVariantMap& values,
                                    const QString& keyColumn, qint64 freshFloor)
{
    setLastError(QString());
    if (!buildInsertFreshKey(out, table, values, keyColumn, freshFloor)) {
        qInfo().noquote() << "插入数据失败" << lastErrorString();
        return false;
    }
    return true;
}

bool SQLManager::updateData(SqlStatement& out, const QString& table, const QVariantMap& set,
                            const QVariantMap& conditions)
{
    setLastError(QString());
    if (!buildUpdate(out, table, set, conditions)) {
        qInfo().noquote() << "更新数据失败！！！" << lastErrorString();
        return false;
    }
    return true;
}

bool SQLManager::buildDelete(SqlStatement& out, const QString& table, const QVariantMap& conditions) const
{
    if (!isSqlName(table)) {
        return refuse(refusedName(table));
    }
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

bool SQLManager::deleteData(SqlStatement& out, const QString& table, const QVariantMap& conditions)
{
    QMutexLocker lock(&m_mutex);
    setLastError(QString());
    SqlStatement statement;
    if (!buildDelete(statement, table, conditions)) {
        return false;
    }
    QSqlDatabase db = connection();
    if (!open(db)) {
        return false;
    }
    QSqlQuery query(db);
    if (!run(query, statement)) {
        return false;
    }
    out = statement;
    return true;
}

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

QList<QVariant> SQLManager::selectDatas(const QString& table, const QVariantMap& conditions, const QVariantMap& order)
{
    QMutexLocker lock(&m_mutex);
    QSqlDatabase db = connection();
    if (!open(db)) {
        return {};
    }
    setLastError(QString());
    SqlStatement statement;
    const std::optional<QList<QVariantMap>> rows =
        buildSelect(statement, table, conditions, order) ? fetchRows(statement) : std::nullopt;
    if (!rows) {
        qInfo().noquote() << "SQLManager::selectDatas failed:" << statement.text << lastErrorString();
        return {};
    }
    QList<QVariant> result;
    for (const QVariantMap& row : *rows) {
        result.append(row);
    }
    return result;
}

const SqlStatement* SQLManager::runAll(QSqlDatabase& db, const QList<SqlStatement>& statements)
{
    QSqlQuery query(db);
    for (const SqlStatement& statement : statements) {
        if (!run(query, statement)) {
            return &statement;
        }
        query.finish();
    }
    return nullptr;
}

bool SQLManager::dealData(const QList<SqlStatement>& statements)
{
    QMutexLocker lock(&m_mutex);
    QSqlDatabase db = connection();
    if (!open(db)) {
        return false;
    }
    if (!db.transaction()) {
        setLastError(db.lastError().text());
        qInfo().noquote() << "SQLManager::dealData cannot begin a transaction:" << lastErrorString();
        return false;
    }
    if (const SqlStatement* failed = runAll(db, statements)) {
        qInfo().noquote() << "SQLManager::dealData failed:" << failed->text << lastErrorString();
        db.rollback();
        return false;
    }
    if (!db.commit()) {
        setLastError(db.lastError().text());
        qInfo().noquote() << "SQLManager::dealData cannot commit:" << lastErrorString();
        db.rollback();
        return false;
    }
    return true;
}

bool SQLManager::runText(QSqlQuery& query, const QString& text)
{
    if (!run(query, SqlStatement{text, {}})) {
        return false; // the query keeps its error
    }
    query.finish();
    return true;
}

SQLManager::BatchResult SQLManager::dealOperations(const QList<QList<SqlStatement>>& operations,
                                                   QList<OperationFailure>& failures)
{
    failures.clear();
    QMutexLocker lock(&m_mutex);
    QSqlDatabase db = connection();
    if (!open(db)) {
        return BatchResult::Failed;
    }
    QSqlQuery query(db);
    // The write lock at once: a file that another process holds past the busy timeout leaves the batch untouched.
    if (!runText(query, QStringLiteral("BEGIN IMMEDIATE"))) {
        return isLockError(query.lastError()) ? BatchResult::Locked : BatchResult::Failed;
    }
    const bool ranAll = runSavepoints(db, operations, failures);
    const BatchResult result = commitOrRollBack(query, ranAll);
    if (result != BatchResult::Committed) {
        failures.clear();
    }
    return result;
}

bool SQLManager::runSavepoints(QSqlDatabase& db, const QList<QList<SqlStatement>>& operations,
                               QList<OperationFailure>& failures)
{
    QSqlQuery control(db);
    for (int i = 0; i < operations.size(); ++i) {
        if (!runText(control, QStringLiteral("SAVEPOINT record_operation"))) {
            return false;
        }
        if (runAll(db, operations.at(i))) {
            failures.append({i, lastErrorString()});
            if (!runText(control, QStringLiteral("ROLLBACK TO record_operation"))) {
                return false;
            }
        }
        if (!runText(control, QStringLiteral("RELEASE record_operation"))) {
            return false;
        }
    }
    return true;
}

SQLManager::BatchResult SQLManager::commitOrRollBack(QSqlQuery& query, bool ranAll)
{
    if (ranAll && runText(query, QStringLiteral("COMMIT"))) {
        return BatchResult::Committed;
    }
    const bool locked = ranAll && isLockError(query.lastError());
    const QString error = lastErrorString();
    runText(query, QStringLiteral("ROLLBACK"));
    setLastError(error);
    return locked ? BatchResult::Locked : BatchResult::Failed;
}
