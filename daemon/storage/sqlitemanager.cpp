// SqliteManager: the frame of an operation, the per-thread connections and the statements built from names.
#include "sqlitemanager.h"

#include "utils/daemonsettings.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>

#include <algorithm>

namespace {

const QString kDriver = QStringLiteral("QSQLITE");

// Every connection that an instance made, so that shutdown can remove them all.
struct ConnectionRegistry
{
    QMutex mutex; // covers names
    QSet<QString> names;
};

ConnectionRegistry& registry()
{
    static ConnectionRegistry connections;
    return connections;
}

void removeConnection(const QString& name)
{
    {
        QMutexLocker lock(&registry().mutex);
        registry().names.remove(name);
    }
    QSqlDatabase::removeDatabase(name);
}

// The connections that one thread made; they go when the thread ends.
class ThreadConnections
{
public:
    ~ThreadConnections()
    {
        for (const QString& name : qAsConst(m_names)) {
            removeConnection(name);
        }
    }
    void add(const QString& name) { m_names.append(name); }

private:
    QStringList m_names;
};

thread_local ThreadConnections t_threadConnections;

bool isIdentifier(const QString& name)
{
    if (name.isEmpty() || name.at(0).isDigit()) {
        return false;
    }
    for (const QChar ch : name) {
        if (ch.unicode() >= 128 || !(ch.isLetterOrNumber() || ch == QLatin1Char('_'))) {
            return false;
        }
    }
    return true;
}

bool allIdentifiers(const QStringList& names)
{
    return std::all_of(names.begin(), names.end(), isIdentifier);
}

// "TEXT", "VARCHAR(255)", "DOUBLE PRECISION", "DECIMAL(10,2)"
bool isColumnType(const QString& type)
{
    const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z][A-Za-z0-9_ ]*(\\(\\d+(,\\d+)?\\))?\\z"));
    return pattern.match(type).hasMatch();
}

bool isForeignKeyAction(const QString& action)
{
    static const QStringList actions{QStringLiteral("SET NULL"), QStringLiteral("SET DEFAULT"),
                                     QStringLiteral("CASCADE"), QStringLiteral("RESTRICT"),
                                     QStringLiteral("NO ACTION")};
    return actions.contains(action, Qt::CaseInsensitive);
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
    const QStringList columns = row.keys();
    if (!isIdentifier(table) || !allIdentifiers(columns)) {
        return std::nullopt;
    }
    QString marks = QStringLiteral("?,").repeated(columns.size());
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
    m_databasePath = path;
    m_connectionName = connectionName;
    m_busyTimeoutMs = DaemonSettings::instance().sqliteBusyTimeoutMs();
}

QSqlDatabase SqliteManager::threadConnection()
{
    const QString name =
        m_connectionName + QLatin1Char('@') + QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId()));
    QSqlDatabase db;
    if (QSqlDatabase::contains(name)) {
        db = QSqlDatabase::database(name, false);
    } else {
        db = QSqlDatabase::addDatabase(kDriver, name);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(m_busyTimeoutMs));
        t_threadConnections.add(name);
        QMutexLocker lock(&registry().mutex);
        registry().names.insert(name);
    }
    db.setDatabaseName(m_databasePath);
    return db;
}

bool SqliteManager::openConnection(QSqlDatabase& db)
{
    const bool opened = db.open();
    m_lastError = opened ? QString() : db.lastError().text();
    return opened;
}

template <typename Result, typename Body> Result SqliteManager::inFrame(Body body)
{
    QMutexLocker lock(&m_mutex);
    QSqlDatabase db = threadConnection();
    if (!openConnection(db)) {
        return Result();
    }
    Result result = body(db);
    db.close();
    return result;
}

bool SqliteManager::open()
{
    QMutexLocker lock(&m_mutex);
    QSqlDatabase db = threadConnection();
    return openConnection(db);
}

void SqliteManager::close()
{
    QMutexLocker lock(&m_mutex);
    QSqlDatabase db = threadConnection();
    if (db.isOpen()) {
        db.close();
    }
}

QString SqliteManager::lastError() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastError;
}

bool SqliteManager::refuse(const QString& reason, Logging logging)
{
    m_lastError = reason;
    if (logging == Logging::LogFailure) {
        qInfo().noquote() << "SqliteManager:" << reason;
    }
    return false;
}

bool SqliteManager::acceptNames(const QStringList& names)
{
    for (const QString& name : names) {
        if (!isIdentifier(name)) {
            return refuse(QStringLiteral("not a table or column name: ") + name, Logging::LogFailure);
        }
    }
    return true;
}

bool SqliteManager::acceptType(const QString& type)
{
    return isColumnType(type) || refuse(QStringLiteral("not a column type: ") + type, Logging::LogFailure);
}

bool SqliteManager::run(QSqlQuery& query, const SqlStatement& statement, Logging logging)
{
    bool ok = query.prepare(statement.text);
    if (ok) {
        for (const QVariant& value : statement.values) {
            query.addBindValue(value);
        }
        ok = query.exec();
    }
    if (!ok) {
        m_lastError = query.lastError().text();
        if (logging == Logging::LogFailure) {
            qInfo().noquote() << statement.text << m_lastError;
        }
    }
    return ok;
}

bool SqliteManager::runOnce(QSqlDatabase& db, const SqlStatement& statement, Logging logging)
{
    QSqlQuery query(db);
    return run(query, statement, logging);
}

QVariantList SqliteManager::rows(QSqlDatabase& db, const SqlStatement& statement, Logging logging)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    QVariantList result;
    if (!run(query, statement, logging)) {
        return result;
    }
    while (query.next()) {
        const QSqlRecord record = query.record();
        QVariantMap row;
        for (int i = 0; i < record.count(); ++i) {
            row.insert(record.fieldName(i), record.value(i));
        }
        result.append(row);
    }
    return result;
}

bool SqliteManager::exec(const QString& statement)
{
    return inFrame<bool>([&](QSqlDatabase& db) { return runOnce(db, {statement, {}}, Logging::LogFailure); });
}

bool SqliteManager::execTransaction(const QList<SqlStatement>& statements)
{
    return inFrame<bool>([&](QSqlDatabase& db) {
        if (!m_beginTransaction(db)) {
            m_lastError = db.lastError().text();
            return false;
        }
        for (const SqlStatement& statement : statements) {
            if (!runOnce(db, statement, Logging::Silent)) {
                db.rollback();
                return false;
            }
        }
        if (db.commit()) {
            return true;
        }
        m_lastError = db.lastError().text();
        db.rollback();
        return false;
    });
}

QStringList SqliteManager::tablesOf(QSqlDatabase& db)
{
    QStringList names;
    const SqlStatement list{QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name;"), {}};
    for (const QVariant& row : rows(db, list, Logging::LogFailure)) {
        names.append(row.toMap().value(QStringLiteral("name")).toString());
    }
    return names;
}

QStringList SqliteManager::tables()
{
    return inFrame<QStringList>([&](QSqlDatabase& db) { return tablesOf(db); });
}

bool SqliteManager::dropTable(const QString& table)
{
    return inFrame<bool>([&](QSqlDatabase& db) {
        return acceptNames({table}) &&
               runOnce(db, {QStringLiteral("DROP TABLE ") + table + QLatin1Char(';'), {}}, Logging::LogFailure);
    });
}

std::optional<QString> SqliteManager::foreignKeyClause(const QVariantMap& foreignKey, const QStringList& existingTables,
                                                       const QStringList& columns)
{
    const QString from = foreignKey.value(QStringLiteral("from")).toString();
    const QString table = foreignKey.value(QStringLiteral("table")).toString();
    const QString to = foreignKey.value(QStringLiteral("to")).toString();
    const QString onUpdate = foreignKey.value(QStringLiteral("on_update")).toString();
    const QString onDelete = foreignKey.value(QStringLiteral("on_delete")).toString();
    if (!acceptNames({from, table, to})) {
        return std::nullopt;
    }
    if (!isForeignKeyAction(onUpdate) || !isForeignKeyAction(onDelete)) {
        refuse(QStringLiteral("not a foreign key action: ") + onUpdate + QLatin1Char('/') + onDelete,
               Logging::LogFailure);
        return std::nullopt;
    }
    if (!existingTables.contains(table) || !columns.contains(from)) {
        return QString();
    }
    return QStringLiteral("FOREIGN KEY(%1) REFERENCES %2(%3) ON UPDATE %4 ON DELETE %5,")
        .arg(from, table, to, onUpdate, onDelete);
}

bool SqliteManager::createTable(const QString& table, const QVariantList& columns, const QVariantList& foreignKeys)
{
    return inFrame<bool>([&](QSqlDatabase& db) {
        const QStringList existingTables = tablesOf(db);
        if (!acceptNames({table})) {
            return false;
        }
        if (columns.isEmpty()) {
            return refuse(QStringLiteral("no columns for table ") + table, Logging::LogFailure);
        }
        QString statement = QStringLiteral("CREATE TABLE ") + table + QLatin1Char('(');
        QStringList names;
        for (const QVariant& item : columns) {
            const QVariantMap column = item.toMap();
            const QString name = column.value(QStringLiteral("name")).toString();
            const QString type = column.value(QStringLiteral("type")).toString();
            if (!acceptNames({name}) || !acceptType(type)) {
                return false;
            }
            statement += name + QLatin1Char(' ') + type + QLatin1Char(' ');
            if (column.value(QStringLiteral("pk")).toInt() == 1) {
                statement += QStringLiteral("PRIMARY KEY ");
            }
            statement += column.value(QStringLiteral("notnull")).toInt() == 1 ? QStringLiteral("NOT NULL,")
                                                                              : QStringLiteral("NULL,");
            names.append(name);
        }
        for (const QVariant& item : foreignKeys) {
            const std::optional<QString> clause = foreignKeyClause(item.toMap(), existingTables, names);
            if (!clause) {
                return false;
            }
            statement += *clause;
        }
        statement.chop(1);
        statement += QStringLiteral(");");
        qInfo().noquote() << statement;
        return runOnce(db, {statement, {}}, Logging::LogFailure);
    });
}

bool SqliteManager::ensureTable(const QString& table, const QVariantList& columns)
{
    const QStringList existing = tables();
    qInfo() << "tables:" << existing;
    if (existing.contains(table)) {
        return true;
    }
    if (createTable(table, columns, {})) {
        return true;
    }
    qInfo().noquote() << lastError();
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
        for (const QVariant& row : rows(db, statement, Logging::LogFailure)) {
            if (row.toMap().size() == fieldCount) {
                kept.append(row);
            }
        }
        return kept;
    });
}

QVariantList SqliteManager::tableInfo(const QString& table)
{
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
        if (column.value(QStringLiteral("pk")).toInt() != 0) {
            keys.append(column.value(QStringLiteral("name")).toString());
        }
    }
    return keys;
}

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

bool SqliteManager::addColumns(const QString& table, const QVariantMap& column)
{
    const QString name = column.value(QStringLiteral("name")).toString();
    const QString type = column.value(QStringLiteral("type")).toString();
    return inFrame<bool>([&](QSqlDatabase& db) {
        if (!acceptNames({table, name}) || !acceptType(type)) {
            return false;
        }
        const QString statement =
            QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" ADD COLUMN ") + name + QLatin1Char(' ') + type;
        return runOnce(db, {statement + QLatin1Char(';'), {}}, Logging::LogFailure);
    });
}

bool SqliteManager::writeRow(const QString& verb, const QString& table, const QVariantMap& row)
{
    return inFrame<bool>([&](QSqlDatabase& db) {
        return acceptNames(QStringList{table} + row.keys()) &&
               runOnce(db, *rowStatement(verb, table, row), Logging::Silent);
    });
}

bool SqliteManager::insert(const QString& table, const QVariantMap& row)
{
    return writeRow(QStringLiteral("INSERT"), table, row);
}

bool SqliteManager::replace(const QString& table, const QVariantMap& row)
{
    return writeRow(QStringLiteral("REPLACE"), table, row);
}

int SqliteManager::insertList(const QString& table, const QVariantList& rows)
{
    int inserted = 0;
    for (const QVariant& row : rows) {
        inserted += insert(table, row.toMap()) ? 1 : 0;
    }
    return inserted;
}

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
    if (!allIdentifiers(QStringList{table} + values.keys() + conditions.keys()) || values.isEmpty() ||
        conditions.isEmpty()) {
        return std::nullopt;
    }
    const SqlStatement where = *whereClause(conditions);
    return SqlStatement{QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") +
                            assignments(values.keys(), QStringLiteral(",")) + QStringLiteral(" WHERE ") + where.text,
                        values.values() + where.values};
}

bool SqliteManager::update(const QString& table, const QVariantMap& values, const QVariantMap& conditions)
{
    return inFrame<bool>([&](QSqlDatabase& db) {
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

QVariantList SqliteManager::select(const QString& table, const QVariantMap& conditions, const QString& orderBy)
{
    return inFrame<QVariantList>([&](QSqlDatabase& db) {
        QStringList names{table};
        names += conditions.keys();
        if (!orderBy.isEmpty()) {
            names.append(orderBy);
        }
        if (!acceptNames(names)) {
            return QVariantList();
        }
        SqlStatement statement{QStringLiteral("SELECT * FROM ") + table, {}};
        if (!conditions.isEmpty()) {
            statement = *whereClause(conditions);
            statement.text.prepend(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE "));
        }
        if (!orderBy.isEmpty()) {
            statement.text += QStringLiteral(" ORDER BY ") + orderBy + QStringLiteral(" DESC");
        }
        return rows(db, statement, Logging::LogFailure);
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
    QSet<QString> names;
    {
        QMutexLocker lock(&registry().mutex);
        names.swap(registry().names);
    }
    for (const QString& name : qAsConst(names)) {
        QSqlDatabase::removeDatabase(name);
    }
}
