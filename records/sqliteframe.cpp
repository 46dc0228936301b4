// SqliteFrame: the per-thread connections and errors, the statement runners and the table definition.
#include "sqliteframe.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>

#include <sqlite3.h>

#include <atomic>

namespace {

std::atomic<quint64> g_frameSerial{0};

// Every connection that a frame made, so that shutdown can remove them all and no two frames share a name.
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

// name, or name with the frame's serial when another frame holds name already.
QString claimConnectionName(const QString& name, quint64 serial)
{
    QMutexLocker lock(&registry().mutex);
    QString claimed = name;
    if (registry().names.contains(claimed)) {
        claimed += QLatin1Char('#') + QString::number(serial);
    }
    registry().names.insert(claimed);
    return claimed;
}

bool isForeignKeyAction(const QString& action)
{
    static const QStringList actions{QStringLiteral("SET NULL"), QStringLiteral("SET DEFAULT"),
                                     QStringLiteral("CASCADE"), QStringLiteral("RESTRICT"),
                                     QStringLiteral("NO ACTION")};
    return actions.contains(action, Qt::CaseInsensitive);
}

QString refusedName(const QString& name)
{
    return QStringLiteral("refused name \"%1\"").arg(name);
}

constexpr int kBusyStepMs = 10;

// The connection a busy wait is for, and how long it may wait at most.
struct BusyWait
{
    sqlite3* db = nullptr;
    int timeoutMs = 0;
};

// The calling thread's grace after a stop (SqliteFrame::setStopGrace): the length of its waits for another process's
// write lock and of a commit's waits for readers, and the clocks of what the thread has waited of each since the stop.
struct StopGrace
{
    int graceMs = 0;
    int commitGraceMs = 0;
    QElapsedTimer waited;
    QElapsedTimer commitWaited;
};
thread_local std::optional<StopGrace> t_stopGrace;

// Whether a wait that clock measures may go on for one more step within boundMs.
bool withinGrace(QElapsedTimer& clock, int boundMs)
{
    if (!clock.isValid()) {
        clock.start();
    }
    return clock.elapsed() + kBusyStepMs <= boundMs;
}

// Whether a thread asked to stop waits on. Without a grace it does not. With one, a transaction that holds the write
// lock waits for readers to end within the commit's grace, so that a reader alone does not roll back its commit; any
// other wait takes from the grace.
bool waitsAfterStop(sqlite3* db)
{
    if (!t_stopGrace) {
        return false;
    }
    if (sqlite3_txn_state(db, nullptr) == SQLITE_TXN_WRITE) {
        return withinGrace(t_stopGrace->commitWaited, t_stopGrace->commitGraceMs);
    }
    return withinGrace(t_stopGrace->waited, t_stopGrace->graceMs);
}

// SQLite's busy wait in steps, cut short once the thread is asked to stop (QThread::requestInterruption): a thread
// that waits for another process's lock on the file is joined within a step, or within its stop grace.
int waitWhileBusy(void* wait, int calls)
{
    const auto* busy = static_cast<const BusyWait*>(wait);
    if (qint64(calls) * kBusyStepMs >= busy->timeoutMs ||
        (QThread::currentThread()->isInterruptionRequested() && !waitsAfterStop(busy->db))) {
        return 0;
    }
    QThread::msleep(kBusyStepMs);
    return 1;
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

struct SqliteFrame::ThreadState
{
    QString baseName;       // the frame's connection name when the connection was made
    QString connectionName; // empty until the thread first touches the file
    QString lastError;
    BusyWait busyWait; // handed to SQLite's busy handler of the connection

    ~ThreadState()
    {
        if (!connectionName.isEmpty()) {
            removeConnection(connectionName);
        }
    }
};

SqliteFrame::SqliteFrame() : m_serial(++g_frameSerial) {}

SqliteFrame::~SqliteFrame()
{
    m_threads.setLocalData(nullptr);
}

void SqliteFrame::setDatabase(const QString& path, const QString& connectionName, int busyTimeoutMs)
{
    m_path = path;
    m_connectionName = connectionName;
    m_busyTimeoutMs = busyTimeoutMs;
}

SqliteFrame::ThreadState& SqliteFrame::threadState() const
{
    if (!m_threads.hasLocalData()) {
        m_threads.setLocalData(new ThreadState);
    }
    return *m_threads.localData();
}

QSqlDatabase SqliteFrame::connection()
{
    ThreadState& state = threadState();
    if (state.baseName == m_connectionName && QSqlDatabase::contains(state.connectionName)) {
        QSqlDatabase db = QSqlDatabase::database(state.connectionName, false);
        if (db.databaseName() != m_path) {
            db.close();
            db.setDatabaseName(m_path);
        }
        return db;
    }
    if (!state.connectionName.isEmpty()) {
        removeConnection(state.connectionName);
    }
    state.baseName = m_connectionName;
    state.connectionName = claimConnectionName(
        m_connectionName + QLatin1Char('@') + QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId())),
        m_serial);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), state.connectionName);
    db.setDatabaseName(m_path);
    return db;
}

void SqliteFrame::setStopGrace(int graceMs, int commitGraceMs)
{
    t_stopGrace = StopGrace{graceMs, commitGraceMs, {}, {}};
}

bool SqliteFrame::open(QSqlDatabase& db)
{
    if (db.isOpen()) {
        return true;
    }
    const bool opened = db.open();
    setLastError(opened ? QString() : db.lastError().text());
    if (opened) {
        BusyWait& busyWait = threadState().busyWait;
        busyWait = {*static_cast<sqlite3* const*>(db.driver()->handle().constData()), m_busyTimeoutMs};
        sqlite3_busy_handler(busyWait.db, waitWhileBusy, &busyWait);
    }
    return opened;
}

QString SqliteFrame::lastError() const
{
    return threadState().lastError;
}

void SqliteFrame::setLastError(const QString& text) const
{
    threadState().lastError = text;
}

bool SqliteFrame::refuse(const QString& reason) const
{
    setLastError(reason);
    return false;
}

bool SqliteFrame::run(QSqlQuery& query, const SqlStatement& statement)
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
    return query.exec() || refuse(query.lastError().text());
}

std::optional<QVariantList> SqliteFrame::rows(QSqlDatabase& db, const SqlStatement& statement)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!run(query, statement)) {
        return std::nullopt;
    }
    QVariantList result;
    while (query.next()) {
        result.append(rowOf(query.record()));
    }
    return result;
}

const SqlStatement* SqliteFrame::runAll(QSqlDatabase& db, const QList<SqlStatement>& statements)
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

bool SqliteFrame::commit(QSqlDatabase& db)
{
    if (db.commit()) {
        return true;
    }
    setLastError(db.lastError().text());
    db.rollback();
    return false;
}

QString SqliteFrame::tableListText()
{
    return QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name;");
}

std::optional<QStringList> SqliteFrame::tables(QSqlDatabase& db)
{
    const std::optional<QVariantList> found = rows(db, {tableListText(), {}});
    if (!found) {
        return std::nullopt;
    }
    QStringList names;
    for (const QVariant& row : *found) {
        names.append(row.toMap().value(QStringLiteral("name")).toString());
    }
    return names;
}

std::optional<QString> SqliteFrame::foreignKeyClause(const QVariantMap& foreignKey, const QStringList& existingTables,
                                                     const QStringList& columns)
{
    const QString from = foreignKey.value(QStringLiteral("from")).toString();
    const QString table = foreignKey.value(QStringLiteral("table")).toString();
    const QString to = foreignKey.value(QStringLiteral("to")).toString();
    const QString onUpdate = foreignKey.value(QStringLiteral("on_update")).toString();
    const QString onDelete = foreignKey.value(QStringLiteral("on_delete")).toString();
    for (const QString& name : {from, table, to}) {
        if (!isIdentifier(name)) {
            refuse(refusedName(name));
            return std::nullopt;
        }
    }
    if (!isForeignKeyAction(onUpdate) || !isForeignKeyAction(onDelete)) {
        refuse(QStringLiteral("refused foreign key action \"%1\"/\"%2\"").arg(onUpdate, onDelete));
        return std::nullopt;
    }
    if (!existingTables.contains(table) || !columns.contains(from)) {
        return QString();
    }
    return QStringLiteral("FOREIGN KEY(%1) REFERENCES %2(%3) ON UPDATE %4 ON DELETE %5,")
        .arg(from, table, to, onUpdate, onDelete);
}

std::optional<SqlStatement> SqliteFrame::createTableStatement(const QString& table, const QVariantList& columns,
                                                              const QVariantList& foreignKeys,
                                                              const QStringList& existingTables)
{
    if (!isIdentifier(table)) {
        refuse(refusedName(table));
        return std::nullopt;
    }
    if (columns.isEmpty()) {
        refuse(QStringLiteral("no columns for table ") + table);
        return std::nullopt;
    }
    QString text = QStringLiteral("CREATE TABLE ") + table + QLatin1Char('(');
    QStringList names;
    for (const QVariant& item : columns) {
        const QVariantMap column = item.toMap();
        const QString name = column.value(QStringLiteral("name")).toString();
        const QString type = column.value(QStringLiteral("type")).toString();
        if (!isIdentifier(name) || !isColumnType(type)) {
            refuse(isIdentifier(name) ? QStringLiteral("refused column type \"%1\"").arg(type) : refusedName(name));
            return std::nullopt;
        }
        text += name + QLatin1Char(' ') + type + QLatin1Char(' ');
        if (column.value(QStringLiteral("pk")).toInt() == 1) {
            text += QLatin1String("PRIMARY KEY ");
        }
        text +=
            column.value(QStringLiteral("notnull")).toInt() == 1 ? QLatin1String("NOT NULL,") : QLatin1String("NULL,");
        names.append(name);
    }
    for (const QVariant& item : foreignKeys) {
        const std::optional<QString> clause = foreignKeyClause(item.toMap(), existingTables, names);
        if (!clause) {
            return std::nullopt;
        }
        text += *clause;
    }
    text.chop(1);
    text += QLatin1String(");");
    return SqlStatement{text, {}};
}

bool SqliteFrame::isIdentifier(const QString& name)
{
    if (name.isEmpty() || name.at(0).isDigit()) {
        return false;
    }
    for (const QChar ch : name) {
        const bool letter =
            (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z')) || (ch >= QLatin1Char('a') && ch <= QLatin1Char('z'));
        const bool digit = ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
        if (!letter && !digit && ch != QLatin1Char('_')) {
            return false;
        }
    }
    return true;
}

bool SqliteFrame::isColumnType(const QString& type)
{
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z][A-Za-z0-9_ ]*(\\(\\d+(,\\d+)?\\))?\\z"));
    return pattern.match(type).hasMatch();
}

void SqliteFrame::removeAllConnections()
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
