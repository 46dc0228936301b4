// SqliteFrame: one SQLite file through Qt Sql from any thread, with a connection and a last error per thread.
#pragma once

#include "sqlstatement.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QThreadStorage>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

class QSqlQuery;

// What the daemon's and the plug-ins' SQLite classes share. Each thread gets a connection of its own, named
// connection name + "@" + thread id, made on its first use and removed when the thread ends; the last error is
// kept per thread, so a thread never reads another's. The owner calls setDatabase before any other. A statement waits
// up to the busy timeout for another connection's lock on the file, unless its thread is asked to stop
// (QThread::requestInterruption): then it fails at once as the time-out would, or after the thread's stop grace.
//
// Names written into statement text (tables, columns) must be identifiers: ASCII letters, digits and "_", not
// starting with a digit. Values are always bound.
class SqliteFrame
{
public:
    SqliteFrame();
    // Removes the calling thread's connection; every other thread that used the frame must have ended.
    ~SqliteFrame();
    SqliteFrame(const SqliteFrame&) = delete;
    SqliteFrame& operator=(const SqliteFrame&) = delete;

    void setDatabase(const QString& path, const QString& connectionName, int busyTimeoutMs);

    // The calling thread's connection to the file, not opened.
    QSqlDatabase connection();
    // Opens db unless it is open, with the frame's busy wait; the last error becomes the driver's text (empty on
    // success).
    bool open(QSqlDatabase& db);

    QString lastError() const;
    void setLastError(const QString& text) const;
    // Sets reason as the last error and returns false.
    bool refuse(const QString& reason) const;

    // Prepares, binds and runs; on failure the last error is the statement's.
    bool run(QSqlQuery& query, const SqlStatement& statement);
    // The result rows as maps from field name to value; nothing when the statement fails.
    std::optional<QVariantList> rows(QSqlDatabase& db, const SqlStatement& statement);
    // The first statement that failed, or none when all ran; the query is reset between them.
    const SqlStatement* runAll(QSqlDatabase& db, const QList<SqlStatement>& statements);
    // Commits; on failure keeps the driver's text and rolls back.
    bool commit(QSqlDatabase& db);
    // The names of the file's tables, ascending; nothing when they cannot be read.
    std::optional<QStringList> tables(QSqlDatabase& db);

    // columns: maps of "name", "type", "pk" (1: primary key), "notnull" (1: NOT NULL, else NULL). foreignKeys: maps
    // of "from", "table", "to", "on_update", "on_delete"; one whose table is not among existingTables or whose "from"
    // is not a column is left out. Nothing, with the reason as the last error, for a name, type or action that may
    // not be written into the statement, or for no columns.
    std::optional<SqlStatement> createTableStatement(const QString& table, const QVariantList& columns,
                                                     const QVariantList& foreignKeys,
                                                     const QStringList& existingTables);

    // For the calling thread's statements once it is asked to stop: they wait for other connections' locks graceMs
    // more in all. A transaction that holds the write lock waits for readers to end commitGraceMs more in all instead
    // (within the busy timeout), so that its commit goes through on a file that no other process writes.
    static void setStopGrace(int graceMs, int commitGraceMs);

    static bool isIdentifier(const QString& name);
    // "TEXT", "VARCHAR(255)", "DOUBLE PRECISION", "DECIMAL(10,2)"
    static bool isColumnType(const QString& type);
    static QString tableListText();
    // Closes and removes every connection of every frame; only once the threads that used them have ended.
    static void removeAllConnections();

private:
    struct ThreadState;
    ThreadState& threadState() const;
    std::optional<QString> foreignKeyClause(const QVariantMap& foreignKey, const QStringList& existingTables,
                                            const QStringList& columns);

    const quint64 m_serial; // keeps this frame's connection names apart from other frames'
    // Each thread's connection and last error, deleted when the thread ends.
    mutable QThreadStorage<ThreadState*> m_threads;
    QString m_path;
    QString m_connectionName;
    int m_busyTimeoutMs = 0;
};
