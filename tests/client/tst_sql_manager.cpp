// SQLManager on temporary files: table creation, statement building, refusals, batches and deletes.
#include "clientsettings.h"
#include "fixturefiles.h"
#include "heldfile.h"
#include "logcapture.h"
#include "sqlmanager.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Runs SQLManager on small SQLite files and reads the outcome back mostly through sqlite3Output,
// which takes the file's path and no manager. Building and running are separate for inserts and
// updates: insertData and updateData fill an SqlStatement with placeholder text and values, and
// dealData or dealOperations runs it later. deleteData fills the statement and also carries it
// out, and createTable takes effect at once. Each call of newDatabase() gives out a new path, so
// changes do not leak from one test or row into another.
const QString kTable = QStringLiteral("t");

QVariantMap column(const QString& name, const QString& type, int pk, int notnull)
{
    return {{QStringLiteral("name"), name},
            {QStringLiteral("type"), type},
            {QStringLiteral("pk"), pk},
            {QStringLiteral("notnull"), notnull}};
}

QVariantMap foreignKey(const QString& from, const QString& table)
{
    return {{QStringLiteral("from"), from},
            {QStringLiteral("table"), table},
            {QStringLiteral("to"), QStringLiteral("id")},
            {QStringLiteral("on_update"), QStringLiteral("CASCADE")},
            {QStringLiteral("on_delete"), QStringLiteral("CASCADE")}};
}

// Keeps the order of the rows, so comparing the result checks the sorting as well as the
// selection. A row without an id yields an empty string instead of being dropped.
QStringList ids(const QList<QVariant>& rows)
{
    QStringList result;
    for (const QVariant& row : rows) {
        result.append(row.toMap().value(QStringLiteral("id")).toString());
    }
    return result;
}

// Counts lines and not occurrences, which lets a test demand that a message is logged exactly
// once.
int linesContaining(const LogCapture& log, const QString& text)
{
    int count = 0;
    for (const QString& line : log.lines()) {
        count += line.contains(text) ? 1 : 0;
    }
    return count;
}

} // namespace

class TestSqlManager : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_folder;
    // Raised before use and never reset, so the names run db1.db, db2.db and on, and no path is
    // given out twice in a run.
    int m_files = 0;

    // A fresh database file, with the table t(id, Status, Percent, Size, a, b, Sender, Time) and three rows
    // when withRows is set.
    QString newDatabase(bool withRows)
    {
        const QString path = m_folder.filePath(QStringLiteral("db%1.db").arg(++m_files));
        // Without rows only a path is handed out; the file appears when something first writes to
        // it.
        if (withRows) {
            const QString sql = QStringLiteral(
                "CREATE TABLE t(id VARCHAR PRIMARY KEY NOT NULL, Status VARCHAR, Percent TINYINT, Size TINYINT,"
                " a VARCHAR, b INTEGER, Sender VARCHAR, Time VARCHAR);"
                "INSERT INTO t VALUES('1', 'SUCCEED', 100, 10, 'x', 1, '', '2024-01-03 08:00:00');"
                "INSERT INTO t VALUES('2', 'FAIL', 50, 20, 'x', 2, '', '2024-01-01 08:00:00');"
                "INSERT INTO t VALUES('3', 'WAIT', 100, 30, 'y', 1, '', '2024-01-02 08:00:00');");
            // QVERIFY contains a plain return, which does not compile in a function returning
            // QString, so a void lambda surrounds it. A failure is recorded, but the path is still
            // returned.
            [&] { QVERIFY(!sqlite3Output(path, sql).isNull()); }();
        }
        return path;
    }

    static void setUp(SQLManager& manager, const QString& path)
    {
        // The connection name is the same for each manager; the tests keep just one manager alive
        // at a time.
        manager.setDBName(path, QStringLiteral("test_connection"));
    }

private slots:
    void initTestCase() { QVERIFY(m_folder.isValid()); }

    void createTableWritesOnlyForeignKeysToExistingTables()
    {
        const QString path = newDatabase(false);
        // The parent has to exist before createTable runs: the key on a is expected in the result,
        // and the key on b, whose table is absent, is to be left out while the column itself
        // stays.
        QVERIFY(!sqlite3Output(path, QStringLiteral("CREATE TABLE parent(id INTEGER PRIMARY KEY);")).isNull());
        SQLManager manager;
        setUp(manager, path);

        const QList<QVariant> columns = {column(QStringLiteral("a"), QStringLiteral("INTEGER"), 0, 0),
                                         column(QStringLiteral("b"), QStringLiteral("INTEGER"), 0, 0),
                                         column(QStringLiteral("c"), QStringLiteral("VARCHAR"), 1, 1)};
        const QList<QVariant> keys = {foreignKey(QStringLiteral("a"), QStringLiteral("parent")),
                                      foreignKey(QStringLiteral("b"), QStringLiteral("missing"))};
        QVERIFY(manager.createTable(QStringLiteral("child"), columns, keys));

        // SQLite keeps the text of the creating statement, so this pins the clause order and
        // spacing that createTable produces. It also shows the flags at work: notnull 0 gives
        // NULL, and pk 1 with notnull 1 gives PRIMARY KEY NOT NULL.
        QCOMPARE(sqlite3Output(path, QStringLiteral(".schema child")),
                 QStringLiteral("CREATE TABLE child(a INTEGER NULL,b INTEGER NULL,c VARCHAR PRIMARY KEY NOT NULL,"
                                "FOREIGN KEY(a) REFERENCES parent(id) ON UPDATE CASCADE ON DELETE CASCADE);"));
    }

    void createExistingTableFailsWithTheDriverText()
    {
        SQLManager manager;
        setUp(manager, newDatabase(true));
        // The column description is valid, so the name already in use is what makes the creation
        // fail.
        QVERIFY(!manager.createTable(kTable, {column(QStringLiteral("id"), QStringLiteral("VARCHAR"), 1, 1)}, {}));
        QVERIFY2(manager.lastErrorString().contains(QStringLiteral("already exists")),
                 qPrintable(manager.lastErrorString()));
    }

    void conditions_data()
    {
        QTest::addColumn<QVariantMap>("conditions");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<QStringList>("selected");

        // An empty map gives a condition that is true for each row, so a WHERE in front of it
        // stays valid SQL and selects everything.
        QTest::newRow("none") << QVariantMap() << QStringLiteral("1=1") << QVariantList() << QStringList{"1", "2", "3"};
        // The operator is part of the key: "Status!=" turns into "Status != ?", and the value goes
        // into the bound list.
        QTest::newRow("text unequal") << QVariantMap{{"Status!=", "SUCCEED"}} << QStringLiteral("Status != ?")
                                      << QVariantList{"SUCCEED"} << QStringList{"2", "3"};
        QTest::newRow("number unequal") << QVariantMap{{"Percent!=", 100}} << QStringLiteral("Percent != ?")
                                        << QVariantList{100} << QStringList{"2"};
        // QVariantMap sorts its keys, so a comes before b although b is written first. Only row 1
        // meets both: row 2 has b = 2 and row 3 has a = 'y'.
        QTest::newRow("two keys in key order") << QVariantMap{{"b", 1}, {"a", "x"}} << QStringLiteral("a = ? AND b = ?")
                                               << QVariantList{"x", 1} << QStringList{"1"};
    }

    void conditions()
    {
        QFETCH(QVariantMap, conditions);
        QFETCH(QString, text);
        QFETCH(QVariantList, values);
        QFETCH(QStringList, selected);
        SQLManager manager;
        setUp(manager, newDatabase(true));

        QVariantList bound;
        // The expected text is wrapped because the method returns an optional and QCOMPARE wants
        // the same type on both sides.
        QCOMPARE(manager.getCondition(conditions, bound), std::optional<QString>(text));
        QCOMPARE(bound, values);
        QCOMPARE(ids(manager.selectDatas(kTable, conditions, {})), selected);
    }

    void orderTextEndsTheSelect()
    {
        SQLManager manager;
        setUp(manager, newDatabase(true));
        // By Time the rows run 2, 3, 1 (the first, second and third of January), unlike the order
        // of insertion, so an ignored clause would show. The entry under another key must have no
        // effect.
        const QVariantMap order = {{"order", "order by Time asc"}, {"other", "ignored"}};
        QCOMPARE(ids(manager.selectDatas(kTable, {}, order)), (QStringList{"2", "3", "1"}));
    }

    void updateBuildsAssignmentsThenConditions()
    {
        SQLManager manager;
        SqlStatement out;
        // No database has been set on this manager: building the statement does not need one.
        QVERIFY(manager.updateData(out, kTable, {{"Status", "SUCCEED"}, {"Percent", 100}}, {{"b", 1}, {"a", "x"}}));
        QCOMPARE(out.text, QStringLiteral("UPDATE t SET Percent = ?, Status = ? WHERE a = ? AND b = ?"));
        // The values have to follow the placeholders: the assignments in key order, then the
        // conditions in key order. Any other order would bind a value to the wrong column.
        QCOMPARE(out.values, (QVariantList{100, "SUCCEED", "x", 1}));
    }

    void largeSizeIsStoredAsInteger()
    {
        const QString path = newDatabase(true);
        SQLManager manager;
        setUp(manager, path);
        SqlStatement update;
        // 5000000000 does not fit in 32 bits; cut to them it would become 705032704. The declared
        // type TINYINT sets no limit, as SQLite takes from it only the integer affinity.
        QVERIFY(
            manager.updateData(update, kTable, {{"Size", QVariant::fromValue(quint64(5000000000))}}, {{"id", "1"}}));
        QVERIFY(manager.dealData({update}));

        QCOMPARE(sqlite3Output(path, QStringLiteral("SELECT typeof(Size), Size FROM t WHERE id = '1';")),
                 QStringLiteral("integer|5000000000"));
        const QList<QVariant> rows = manager.selectDatas(kTable, {{"id", "1"}}, {});
        QCOMPARE(rows.value(0).toMap().value(QStringLiteral("Size")).toULongLong(), quint64(5000000000));
    }

    void unsupportedValueTypeIsRefused_data()
    {
        QTest::addColumn<bool>("insert");
        QTest::addColumn<QVariantMap>("values");
        QTest::addColumn<QVariantMap>("conditions");
        QTest::addColumn<QString>("logText");

        // A string list is a valid QVariant but has no SQL counterpart; the rows place it as
        // inserted value, as assignment and as condition.
        const QVariant list = QStringList{"a", "b"};
        QTest::newRow("insert value") << true << QVariantMap{{"id", "9"}, {"Status", list}} << QVariantMap()
                                      << QStringLiteral("插入数据失败");
        QTest::newRow("update assignment") << false << QVariantMap{{"Percent", 1}, {"Status", list}}
                                           << QVariantMap{{"id", "1"}} << QStringLiteral("更新数据失败！！！");
        QTest::newRow("update condition") << false << QVariantMap{{"Percent", 1}} << QVariantMap{{"id", list}}
                                          << QStringLiteral("更新数据失败！！！");
    }

    void unsupportedValueTypeIsRefused()
    {
        QFETCH(bool, insert);
        QFETCH(QVariantMap, values);
        QFETCH(QVariantMap, conditions);
        QFETCH(QString, logText);
        LogCapture log;
        SQLManager manager;
        // Filled beforehand, so the test can see that a refused build leaves the caller's
        // statement as it was.
        SqlStatement out{QStringLiteral("untouched"), {}};

        const bool built =
            insert ? manager.insertData(out, kTable, values) : manager.updateData(out, kTable, values, conditions);

        QVERIFY(!built);
        QCOMPARE(out.text, QStringLiteral("untouched"));
        QVERIFY(manager.lastErrorString().contains(QStringLiteral("QStringList")));
        QCOMPARE(linesContaining(log, logText), 1);
    }

    void injectedNamesAreRefused()
    {
        const QString path = newDatabase(true);
        SQLManager manager;
        setUp(manager, path);
        // Names cannot be bound to placeholders the way values can; they become part of the
        // statement text, so a name like this has to be refused.
        const QString injected = QStringLiteral("x;DROP TABLE t");
        SqlStatement out;

        QVERIFY(!manager.insertData(out, kTable, {{injected, 1}}));
        QVERIFY(!manager.updateData(out, kTable, {{injected, 1}}, {{"id", "1"}}));
        QVERIFY(!manager.updateData(out, kTable, {{"Percent", 1}}, {{injected, 1}}));
        QVERIFY(!manager.updateData(out, injected, {{"Percent", 1}}, {{"id", "1"}}));
        QVERIFY(!manager.deleteData(out, kTable, {{injected, 1}}));
        QVERIFY(manager.lastErrorString().contains(injected));
        QVERIFY(manager.selectDatas(kTable, {{injected, 1}}, {}).isEmpty());
        // The order clause enters the text as well and is checked for a second statement. Its
        // error is read right away, before the next refused call can replace it.
        QVERIFY(manager.selectDatas(kTable, {}, {{"order", "order by Time asc;DROP TABLE t"}}).isEmpty());
        QVERIFY(manager.lastErrorString().contains(QStringLiteral("refused order")));
        QVERIFY(!manager.createTable(injected, {column("id", "VARCHAR", 1, 1)}, {}));
        QVERIFY(!manager.deleteTable(injected));
        // The same statement went through all the refused builds, so one check shows that none of
        // them wrote to it.
        QVERIFY(out.text.isEmpty());

        QCOMPARE(sqlite3Output(path, QStringLiteral("SELECT count(*) FROM t;")), QStringLiteral("3"));
    }

    void apostropheRoundTrips()
    {
        SQLManager manager;
        setUp(manager, newDatabase(true));
        // Pasted into SQL text, the apostrophe would end the literal. The value is used both in
        // the insert and in the condition, so both have to bind it.
        const QString text = QStringLiteral("it's mine");
        SqlStatement insert;
        QVERIFY(manager.insertData(insert, kTable, {{"id", "4"}, {"Sender", text}}));
        QVERIFY(manager.dealData({insert}));

        const QList<QVariant> rows = manager.selectDatas(kTable, {{"Sender", text}}, {});
        QCOMPARE(ids(rows), QStringList{"4"});
        QCOMPARE(rows.value(0).toMap().value(QStringLiteral("Sender")).toString(), text);
    }

    void failedBatchRollsBack()
    {
        const QString path = newDatabase(true);
        SQLManager manager;
        setUp(manager, path);
        SqlStatement first;
        SqlStatement second;
        SqlStatement third;
        QVERIFY(manager.insertData(first, kTable, {{"id", "10"}}));
        // Building succeeds although the table does not exist, as only running the statement finds
        // that out. This is how the failure gets into the middle of the batch.
        QVERIFY(manager.insertData(second, QStringLiteral("missing"), {{"id", "11"}}));
        QVERIFY(manager.insertData(third, kTable, {{"id", "12"}}));

        LogCapture log;
        QVERIFY(!manager.dealData({first, second, third}));

        // The first insert is valid and precedes the failing one, so the absence of 10 shows the
        // rollback; the absence of 12 shows that nothing after the failure was kept.
        QCOMPARE(sqlite3Output(path, QStringLiteral("SELECT group_concat(id) FROM t;")), QStringLiteral("1,2,3"));
        QVERIFY(manager.lastErrorString().contains(QStringLiteral("missing")));
        QCOMPARE(linesContaining(log, QStringLiteral("SQLManager::dealData")), 1);
        QCOMPARE(linesContaining(log, second.text), 1);
    }

    void emptyBatchSucceeds()
    {
        SQLManager manager;
        setUp(manager, newDatabase(true));
        // With no statement to run there is nothing to fail, so the result is true.
        QVERIFY(manager.dealData({}));
    }

    // Each operation between a savepoint and its release: the failing one goes back whole, the others commit.
    void operationsFailAlone()
    {
        const QString path = newDatabase(true);
        SQLManager manager;
        setUp(manager, path);
        SqlStatement insert10;
        SqlStatement fail1;
        SqlStatement insertTaken;
        SqlStatement insert12;
        QVERIFY(manager.insertData(insert10, kTable, {{"id", "10"}}));
        QVERIFY(manager.updateData(fail1, kTable, {{"Status", "FAIL"}}, {{"id", "1"}}));
        QVERIFY(manager.insertData(insertTaken, kTable, {{"id", "2"}}));
        QVERIFY(manager.insertData(insert12, kTable, {{"id", "12"}}));

        QList<SQLManager::OperationFailure> failures;
        // Operation 1 updates row 1 and then fails on the id 2, which is taken; operation 2 is
        // empty. The batch still counts as Committed, so a caller has to look at the failures as
        // well as the result.
        QCOMPARE(manager.dealOperations({{insert10}, {fail1, insertTaken}, {}, {insert12}}, failures),
                 SQLManager::BatchResult::Committed);

        // Joining with a NULL Status gives NULL, which group_concat skips, so the new rows are
        // left to the next query. Row 1 still reading SUCCEED shows that the update before the
        // failing insert was undone.
        QCOMPARE(sqlite3Output(path, QStringLiteral("SELECT group_concat(id || ':' || Status) FROM t;")),
                 QStringLiteral("1:SUCCEED,2:FAIL,3:WAIT"));
        QCOMPARE(sqlite3Output(path, QStringLiteral("SELECT group_concat(id) FROM t WHERE Status IS NULL;")),
                 QStringLiteral("10,12"));
        QCOMPARE(failures.size(), 1);
        // The index is the position in the list passed in, counted from 0.
        QCOMPARE(failures.at(0).index, 1);
        QVERIFY2(failures.at(0).error.contains(QStringLiteral("UNIQUE")), qPrintable(failures.at(0).error));
    }

    // Past the busy time the batch reports the lock and changes nothing; once free, the same batch goes in.
    void lockedFileLeavesTheBatchUntouched()
    {
        const QString settings = m_folder.filePath(QStringLiteral("short-busy.conf"));
        // The temporary QSettings object is destroyed at the end of this statement, which writes
        // the file, so the load on the next line finds the value. 100 ms keeps the wait for the
        // lock short.
        QSettings(settings, QSettings::IniFormat).setValue(QStringLiteral("sql/busyTimeoutMs"), 100);
        ClientSettings::load(settings);
        const QString path = newDatabase(true);
        SQLManager manager;
        setUp(manager, path);
        SqlStatement insert;
        QVERIFY(manager.insertData(insert, kTable, {{"id", "10"}}));

        HeldFile holder(path);
        QVERIFY(holder.hold());
        QList<SQLManager::OperationFailure> failures;
        QCOMPARE(manager.dealOperations({{insert}}, failures), SQLManager::BatchResult::Locked);
        // The lock has to go before the count below and before the second attempt; the default
        // settings are then put back for the later tests.
        holder.release();
        ClientSettings::load(ClientSettings::defaultPath());

        QCOMPARE(sqlite3Output(path, QStringLiteral("SELECT count(*) FROM t;")), QStringLiteral("3"));
        QCOMPARE(manager.dealOperations({{insert}}, failures), SQLManager::BatchResult::Committed);
        QCOMPARE(sqlite3Output(path, QStringLiteral("SELECT count(*) FROM t WHERE id = '10';")), QStringLiteral("1"));
        // Checked after both attempts: a lock is reported by the result alone and not as a failure
        // of an operation.
        QVERIFY(failures.isEmpty());
    }

    void freshKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<qint64>("floor");
        QTest::addColumn<QString>("stored");

        // The largest id in the file is 3. A free key is kept even below the floor: 20 stays 20
        // although the floor is 1000.
        QTest::newRow("free key is kept") << QStringLiteral("20") << qint64(1000) << QStringLiteral("20");
        // A key of 0 asks for a new one: the larger of 3 + 1 and the floor, here 1000.
        QTest::newRow("0 takes the floor") << QStringLiteral("0") << qint64(1000) << QStringLiteral("1000");
        QTest::newRow("empty takes the floor") << QString() << qint64(1000) << QStringLiteral("1000");
        // 2 is taken, so the key becomes 3 + 1 = 4; the floor of 0 has no effect.
        QTest::newRow("taken key goes above the largest") << QStringLiteral("2") << qint64(0) << QStringLiteral("4");
        // The floor of 2 lies below 3 + 1, so the result is 4 and cannot collide with the existing
        // row 3.
        QTest::newRow("0 goes above the largest over a low floor")
            << QStringLiteral("0") << qint64(2) << QStringLiteral("4");
    }

    void freshKey()
    {
        QFETCH(QString, key);
        QFETCH(qint64, floor);
        QFETCH(QString, stored);

        const QString path = newDatabase(true);
        SQLManager manager;
        setUp(manager, path);
        SqlStatement insert;
        QVERIFY(manager.insertDataFreshKey(insert, kTable, {{"id", key}, {"a", "new"}}, QStringLiteral("id"), floor));
        QVERIFY(manager.dealData({insert}));
        // The row is found by its a value, since the id is what is being tested. A computed key
        // has to be stored as text like the given ones, hence the typeof.
        QCOMPARE(sqlite3Output(path, QStringLiteral("SELECT id, typeof(id) FROM t WHERE a = 'new';")),
                 stored + QStringLiteral("|text"));
    }

    void deleteOnNeverOpenedManager()
    {
        const QString path = newDatabase(true);
        SQLManager manager;
        setUp(manager, path);
        SqlStatement out;
        // No earlier call has used the database and no dealData follows, so deleteData has to open
        // the file and run the statement itself.
        QVERIFY(manager.deleteData(out, kTable, {{"id", "2"}}));
        QCOMPARE(out.text, QStringLiteral("DELETE FROM t WHERE id = ?"));
        QCOMPARE(sqlite3Output(path, QStringLiteral("SELECT group_concat(id) FROM t;")), QStringLiteral("1,3"));
    }
};

// Nothing here needs widgets or a screen, so a QCoreApplication is enough and the tests run
// without a display.
QTEST_GUILESS_MAIN(TestSqlManager)
#include "tst_sql_manager.moc"
