// SqliteManager: row and table operations, names kept out of statements, and every failure of a transaction.
#include "fixturefiles.h"
#include "logcapture.h"
#include "sqlitemanagertestaccess.h"
#include "storage/sqlitemanager.h"
#include "toolrun.h"
#include "utils/daemonsettings.h"

#include <QDir>
#include <QProcess>
#include <QThread>
#include <QtTest>

#include <functional>
#include <memory>

using Operation = std::function<QVariant(SqliteManager&)>;
// Lets addColumn and QFETCH carry a std::function inside a QVariant. The macro has to stand at
// global scope, ahead of the first use of the type in a test table.
Q_DECLARE_METATYPE(Operation)

namespace {

// Rows inserted out of key order, so the database's order and a descending order differ.
const QString kFixture = QStringLiteral("CREATE TABLE t(k TEXT PRIMARY KEY NOT NULL,v TEXT NOT NULL);"
                                        "INSERT INTO t VALUES('2','b'),('1','a'),('3','c');"
                                        "CREATE TABLE x(a TEXT);");
// Sorting by key makes the output independent of the order in which rows were inserted or
// replaced.
const QString kRows = QStringLiteral("SELECT k,v FROM t ORDER BY k;");
const QString kFixtureRows = QStringLiteral("1|a\n2|b\n3|c");
const QString kTableNames = QStringLiteral("SELECT group_concat(name) FROM sqlite_master WHERE type='table';");
// If this text were pasted into a statement as a name, the second half would drop table x, and the
// list from kTableNames would show it missing.
const QString kBadName = QStringLiteral("t; DROP TABLE x");

// Keeps the order of the rows, since several operations are checked for the order of their result.
QStringList keys(const QVariantList& rows)
{
    QStringList result;
    for (const QVariant& row : rows) {
        result.append(row.toMap().value(QStringLiteral("k")).toString());
    }
    return result;
}

QVariantMap row(const QString& key, const QString& value)
{
    return {{QStringLiteral("k"), key}, {QStringLiteral("v"), value}};
}

// The two false flags give a nullable column that is no key, as seen in the expected schema "tk
// TEXT NULL".
QVariantList childColumns()
{
    return {SqliteManager::columnDescription(QStringLiteral("tk"), QStringLiteral("TEXT"), false, false)};
}

QVariantList foreignKeyTo(const QString& table)
{
    return {QVariantMap{{QStringLiteral("from"), QStringLiteral("tk")},
                        {QStringLiteral("table"), table},
                        {QStringLiteral("to"), QStringLiteral("k")},
                        {QStringLiteral("on_update"), QStringLiteral("CASCADE")},
                        {QStringLiteral("on_delete"), QStringLiteral("CASCADE")}}};
}

// The dereference relies on insertStatement producing a statement for the plain names t, k and v.
SqlStatement insertOf(const QString& key, const QString& value)
{
    return *SqliteManager::insertStatement(QStringLiteral("t"), row(key, value));
}

// The three statements of a transaction whose third one a trigger can refuse.
QList<SqlStatement> threeInserts()
{
    return {insertOf(QStringLiteral("10"), QStringLiteral("first")),
            insertOf(QStringLiteral("11"), QStringLiteral("second")),
            insertOf(QStringLiteral("12"), QStringLiteral("boom"))};
}

} // namespace

class TestSqliteManager : public QObject
{
    Q_OBJECT

    QString m_database;
    std::unique_ptr<SqliteManager> m_sqlite;

    // Runs a select on another thread to show that a failed transaction no longer holds the
    // manager's lock. Only its return matters, not its rows, because the database may be one that
    // cannot be opened. The limit of 1000 ms is well above the busy timeout of 300 ms, so waiting
    // for the database file is not mistaken for a held lock.
    void verifyReleasedForOtherThreads()
    {
        QVariantList rows;
        std::unique_ptr<QThread> reader(QThread::create([&] { rows = m_sqlite->select(QStringLiteral("t"), {}); }));
        reader->start();
        QVERIFY2(reader->wait(1000), "a select from another thread is still blocked");
    }

private slots:
    void initTestCase()
    {
        // Long enough for the threads of one test, short enough for the commit that must time out.
        DaemonSettings::load(writeDaemonSettings(QStringLiteral("[timers]\nsqliteBusyTimeoutMs=300\n")));
    }

    // Runs before every test function and every data row, so each operation starts from the
    // fixture rows in a database file of its own.
    void init()
    {
        // The data row "select all" becomes operations-select_all. A test without data rows has no
        // tag, which leaves the part after the dash empty.
        const QString name = QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('-') +
                             QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
        m_database = QDir::homePath() + QStringLiteral("/db-") + name + QStringLiteral(".db");
        QCOMPARE(runTool(QStringLiteral("sqlite3"), {m_database, kFixture}).exitCode, 0);
        m_sqlite.reset(new SqliteManager);
        m_sqlite->setDatabase(m_database, name);
    }

    // Each row is checked twice: by the value the operation returns, and by what the sqlite3 tool
    // then finds in the file, so a wrong return value and a wrong effect both show.
    void operations_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QVariant>("result");
        QTest::addColumn<QString>("probe");
        QTest::addColumn<QString>("probeOutput");
        const QString t = QStringLiteral("t");

        // Without an order the rows come back as inserted, 2, 1, 3, which neither sorting
        // direction would give.
        QTest::newRow("select all") << Operation([=](SqliteManager& s) { return keys(s.select(t, {})); })
                                    << QVariant(QStringList{"2", "1", "3"}) << kRows << kFixtureRows;
        // The third argument names the column to sort by, from highest to lowest.
        QTest::newRow("select descending")
            << Operation([=](SqliteManager& s) { return keys(s.select(t, {}, QStringLiteral("k"))); })
            << QVariant(QStringList{"3", "2", "1"}) << kRows << kFixtureRows;
        QTest::newRow("select where") << Operation([=](SqliteManager& s) {
            return keys(s.select(t, {{QStringLiteral("v"), QStringLiteral("c")}, {QStringLiteral("k"), "3"}}));
        }) << QVariant(QStringList{"3"})
                                      << kRows << kFixtureRows;
        // An empty condition would match the whole table, so remove and update refuse it instead
        // of touching every row.
        QTest::newRow("remove without condition")
            << Operation([=](SqliteManager& s) { return s.remove(t, {}); }) << QVariant(false) << kRows << kFixtureRows;
        QTest::newRow("update without condition") << Operation([=](SqliteManager& s) {
            return s.update(t, row(QStringLiteral("9"), QStringLiteral("z")), {});
        }) << QVariant(false) << kRows << kFixtureRows;
        QTest::newRow("update without values") << Operation([=](SqliteManager& s) {
            return s.update(t, {}, {{QStringLiteral("k"), "1"}});
        }) << QVariant(false) << kRows << kFixtureRows;
        QTest::newRow("update") << Operation([=](SqliteManager& s) {
            return s.update(t, {{QStringLiteral("v"), QStringLiteral("z")}}, {{QStringLiteral("k"), "1"}});
        }) << QVariant(true) << kRows
                                << QStringLiteral("1|z\n2|b\n3|c");
        // The apostrophe would end an SQL literal and %1 would be filled by QString::arg, so the
        // text must survive both as a stored value and as a condition.
        QTest::newRow("quote and percent") << Operation([=](SqliteManager& s) {
            const QString text = QStringLiteral("it's %1 100%");
            s.insert(t, row(QStringLiteral("4"), text));
            return keys(s.select(t, {{QStringLiteral("v"), text}}));
        }) << QVariant(QStringList{"4"}) << QStringLiteral("SELECT v FROM t WHERE k='4';")
                                           << QStringLiteral("it's %1 100%");
        QTest::newRow("foreign key kept")
            << Operation([=](SqliteManager& s) {
                   return s.createTable(QStringLiteral("c"), childColumns(), foreignKeyTo(t)) &&
                          s.referencedTables(QStringLiteral("c")) == QStringList{t};
               })
            << QVariant(true) << QStringLiteral(".schema c")
            << QStringLiteral("CREATE TABLE c(tk TEXT NULL,FOREIGN KEY(tk) REFERENCES t(k) ON UPDATE CASCADE ON "
                              "DELETE CASCADE);");
        // A foreign key to a table that does not exist is dropped from the statement, and the
        // table is still created without it.
        QTest::newRow("foreign key left out") << Operation([=](SqliteManager& s) {
            return s.createTable(QStringLiteral("c"), childColumns(), foreignKeyTo(QStringLiteral("missing")));
        }) << QVariant(true) << QStringLiteral(".schema c")
                                              << QStringLiteral("CREATE TABLE c(tk TEXT NULL);");
        QTest::newRow("no columns") << Operation(
                                           [=](SqliteManager& s) { return s.createTable(QStringLiteral("e"), {}, {}); })
                                    << QVariant(false) << kTableNames << QStringLiteral("t,x");
        // The duplicate key 1 is skipped without undoing the others: 5 and 6 go in, the count is 2
        // and row 1 keeps its value.
        QTest::newRow("insert list with a duplicate") << Operation([=](SqliteManager& s) {
            return s.insertList(t, {row("5", "e"), row("1", "dup"), row("6", "f")});
        }) << QVariant(2) << kRows << QStringLiteral("1|a\n2|b\n3|c\n5|e\n6|f");
        QTest::newRow("replace") << Operation([=](SqliteManager& s) { return s.replace(t, row("2", "new")); })
                                 << QVariant(true) << kRows << QStringLiteral("1|a\n2|new\n3|c");
        QTest::newRow("table info of a missing table")
            << Operation([=](SqliteManager& s) { return s.tableInfo(QStringLiteral("missing")).size(); }) << QVariant(0)
            << kRows << kFixtureRows;
        QTest::newRow("table info") << Operation([=](SqliteManager& s) {
            const QVariantList columns = s.tableInfo(t);
            QVariantMap key = columns.value(0).toMap();
            const bool described = columns.size() == 2 && key.value(QStringLiteral("name")) == "k" &&
                                   key.value(QStringLiteral("type")) == "TEXT" && key.value("pk") == 1 &&
                                   key.value("notnull") == 1 && key.size() == 6;
            const bool found = s.hasColumn(t, key);
            // hasColumn compares the attributes and not just the name: once notnull is changed to
            // 0, the same column is no longer found.
            key.insert(QStringLiteral("notnull"), 0);
            return described && found && !s.hasColumn(t, key) && s.primaryKeys(t) == QStringList{"k"};
        }) << QVariant(true) << kRows
                                    << kFixtureRows;
        // The second call fails because w already exists, and the count of 3 stands for k, v and
        // w.
        QTest::newRow("column added twice") << Operation([=](SqliteManager& s) {
            const QVariantMap column{{QStringLiteral("name"), QStringLiteral("w")},
                                     {QStringLiteral("type"), QStringLiteral("TEXT")}};
            return QVariantList{s.addColumns(t, column), s.addColumns(t, column)};
        }) << QVariant(QVariantList{true, false})
                                            << QStringLiteral("SELECT count(*) FROM pragma_table_info('t');")
                                            << QStringLiteral("3");
        // Passes the name as a table, a sort column, a condition and a value column. Reads give
        // empty results and writes give false, while the table list shows that x still exists and
        // no new table was made.
        QTest::newRow("statement as a name") << Operation([=](SqliteManager& s) {
            return QVariantList{s.select(kBadName, {}).size(),
                                s.select(t, {}, kBadName).size(),
                                s.remove(kBadName, {{QStringLiteral("k"), "1"}}),
                                s.remove(t, {{kBadName, "1"}}),
                                s.insert(t, {{kBadName, "1"}}),
                                s.dropTable(kBadName),
                                s.createTable(kBadName, childColumns(), {}),
                                s.tableInfo(kBadName).size()};
        }) << QVariant(QVariantList{0, 0, false, false, false, false, false, 0})
                                             << kTableNames << QStringLiteral("t,x");
    }

    void operations()
    {
        QFETCH(Operation, operation);
        QFETCH(QVariant, result);
        QFETCH(QString, probe);
        QFETCH(QString, probeOutput);
        // The operation has to run before the probe, which reads the state it left behind.
        QCOMPARE(operation(*m_sqlite), result);
        QCOMPARE(sqlite3Output(m_database, probe), probeOutput);
    }

    void onlySomeFailuresAreLogged()
    {
        LogCapture log;
        // A rejected insert is reported through the return value and lastError alone; the log
        // stays empty.
        QVERIFY(!m_sqlite->insert(QStringLiteral("t"), row("1", "dup")));
        QVERIFY(m_sqlite->lastError().contains(QLatin1String("UNIQUE")));
        QVERIFY(log.lines().isEmpty());
        // A select returns an empty list both for no rows and for a failure, so here the log tells
        // them apart: one line that starts with the statement and ends with the error.
        QVERIFY(m_sqlite->select(QStringLiteral("missing"), {}).isEmpty());
        QCOMPARE(log.lines().size(), 1);
        QVERIFY(log.lines().first().startsWith(QLatin1String("SELECT * FROM missing ")));
        QVERIFY(log.lines().first().endsWith(m_sqlite->lastError()));
    }

    void transactionCommitsAll()
    {
        QVERIFY(m_sqlite->execTransaction({insertOf("10", "a"), insertOf("11", "b")}));
        // The three fixture rows plus the two inserted ones make 5.
        QCOMPARE(sqlite3Output(m_database, QStringLiteral("SELECT count(*) FROM t;")), QStringLiteral("5"));
    }

    void transactionFailsToOpen()
    {
        // SQLite creates a missing file but not a missing folder, so opening this database fails.
        m_sqlite->setDatabase(QDir::homePath() + QStringLiteral("/missing-folder/t.db"), QStringLiteral("missing"));
        QVERIFY(!m_sqlite->execTransaction(threeInserts()));
        QVERIFY(!m_sqlite->lastError().isEmpty());
        verifyReleasedForOtherThreads();
    }

    void transactionFailsToBegin()
    {
        // Makes the start of the transaction fail while the database itself can be opened, a case
        // the other tests do not reach.
        SqliteManagerTestAccess::failBegin(*m_sqlite);
        QVERIFY(!m_sqlite->execTransaction(threeInserts()));
        verifyReleasedForOtherThreads();
        QCOMPARE(sqlite3Output(m_database, kRows), kFixtureRows);
    }

    void transactionFailsAtTheThirdStatement()
    {
        // Only the last of the three statements carries the value "boom", so the first two succeed
        // inside the transaction. The unchanged rows at the end show that 10 and 11 were rolled
        // back.
        QVERIFY(!sqlite3Output(m_database, QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON t WHEN NEW.v='boom' "
                                                          "BEGIN SELECT RAISE(ABORT,'refused'); END;"))
                     .isNull());
        QVERIFY(!m_sqlite->execTransaction(threeInserts()));
        QVERIFY(m_sqlite->lastError().contains(QLatin1String("refused")));
        verifyReleasedForOtherThreads();
        QCOMPARE(sqlite3Output(m_database, kRows), kFixtureRows);
    }

    void transactionFailsToCommit()
    {
        QProcess reader;
        reader.start(QStringLiteral("sqlite3"), {m_database});
        // BEGIN alone takes no lock in SQLite; the select that follows takes a shared one and
        // holds it until the transaction ends. A writer can then still insert, but its commit has
        // to wait for the reader.
        reader.write("BEGIN;\nSELECT count(*) FROM t;\n");
        // Waits for the two bytes "3" and newline, which prove that the select has run and the
        // shared lock is held before the transaction starts.
        QTRY_VERIFY(reader.bytesAvailable() >= 2);
        QCOMPARE(reader.readAllStandardOutput(), QByteArray("3\n"));
        QVERIFY(!m_sqlite->execTransaction({insertOf("10", "a")}));
        // The reader outlasts the busy timeout of 300 ms, so the commit gives up with a lock
        // error.
        QVERIFY2(m_sqlite->lastError().contains(QLatin1String("locked")), qPrintable(m_sqlite->lastError()));
        // Checked while the reader still holds its transaction, since two readers do not block
        // each other.
        verifyReleasedForOtherThreads();
        reader.write("ROLLBACK;\n");
        // The end of input makes the sqlite3 tool exit, so the wait below can finish.
        reader.closeWriteChannel();
        QVERIFY(reader.waitForFinished());
        QCOMPARE(sqlite3Output(m_database, kRows), kFixtureRows);
    }
};

QTEST_GUILESS_MAIN(TestSqliteManager)
#include "tst_sqlitemanager.moc"
