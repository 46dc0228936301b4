// The transfer-record store of Utils on the user's record database, in the order a new account meets it, and what it
// keeps of texts from the phone.
#include "clientsettings.h"
#include "fixturefiles.h"
#include "heldfile.h"
#include "keptphonetext.h"
#include "logcapture.h"
#include "utils.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

namespace {

// Utils gets this name through setTableName() and createTable(); the raw statements in the tests
// spell it out again, so a change has to cover both.
const QString kTable = QStringLiteral("pairdesk_record");

// Follows the home directory, so the run needs a home of its own; initTestCase() insists that this
// folder is not there yet.
QString dataFolder()
{
    return QDir::homePath() + QStringLiteral("/.local/share/vorlen/vorlen-pairdesk/");
}

QString databasePath()
{
    return dataFolder() + QStringLiteral("pairdesk_transmission_record.db");
}

// Goes round Utils straight to the database file, so a result does not depend on the code under
// test. Callers take a null string as failure and an empty one as a statement without output.
QString sql(const QString& statement)
{
    return sqlite3Output(databasePath(), statement);
}

// The ids are sorted as text, so these comparisons say which rows were read but nothing about
// their order.
QStringList taskIds(const QList<QVariant>& rows)
{
    QStringList ids;
    for (const QVariant& row : rows) {
        ids.append(row.toMap().value(QStringLiteral("TaskId")).toString());
    }
    ids.sort();
    return ids;
}

} // namespace

// Runs as one story: the tests are executed in the order of their declaration and share a database
// file and the Utils singleton. The first ones watch the folder, the file and the table come into
// being, and the later ones rely on that table and refill it with their own rows. Changes go
// through Utils, while sql() looks at the file from outside to see what was really stored.
class TestRecordStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_settingsPath = QDir::homePath() + QStringLiteral("/client.conf");
        // The temporary QSettings writes its file when it is destroyed at the end of the
        // statement, so the load below sees the value. 200 ms keeps the wait for a held database
        // short.
        QSettings(m_settingsPath, QSettings::IniFormat).setValue(QStringLiteral("sql/busyTimeoutMs"), 200);
        ClientSettings::load(m_settingsPath);
        // Precondition of the next test, which watches the folder being created; Utils::instance()
        // must not be called before this point.
        QVERIFY(!QFileInfo::exists(dataFolder()));
    }

    void firstInstanceCreatesTheFolderAndFirstOpenTheFile()
    {
        Utils* utils = Utils::instance();
        QVERIFY(QFileInfo(dataFolder()).isDir());
        // Creating the instance makes the folder only. The database file appears with openDB().
        QVERIFY(!QFileInfo::exists(databasePath()));

        QVERIFY(utils->openDB());
        QVERIFY(QFileInfo::exists(databasePath()));
    }

    void withoutTableReadsAreEmptyAndWritesFail()
    {
        LogCapture log;
        Utils* utils = Utils::instance();
        // The table is named here but does not exist until createTableWritesTheRecordLayout().
        utils->setTableName(kTable);

        // A missing table reads like an empty one, so the caller gets no sign of the failure from
        // the result.
        QVERIFY(utils->selectData({}, {{"order", "order by Time asc"}}).isEmpty());

        SqlStatement update;
        // updateData() only fills in the statement and succeeds without the table; the failure
        // comes when dealDB() runs it.
        QVERIFY(utils->updateData(update, {{"Status", "PAUSE"}}, {{"TaskId", "1"}}));
        QVERIFY(!utils->dealDB({update}));
        QVERIFY(log.contains(QStringLiteral("处理数据失败！！！")));

        SqlStatement remove;
        // deleteData() runs its statement itself, so it fails here without dealDB().
        QVERIFY(!utils->deleteData(remove, {{"taskId", "1"}}));
        QVERIFY(log.contains(QStringLiteral("删除数据失败！！！")));
    }

    void createTableWritesTheRecordLayout()
    {
        LogCapture log;
        QVERIFY(Utils::instance()->createTable(kTable));
        // The layout is compared as the text that SQLite stored, so a changed type or column order
        // fails too, not just a missing column.
        QCOMPARE(sql(QStringLiteral(".schema")), pairdeskRecordCreateText());
        QVERIFY(log.contains(QStringLiteral("表名为 pairdesk_record")));
        QCOMPARE(Utils::instance()->getTableList(), QStringList{kTable});
    }

    void checkColumnName_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<QString>("columns");
        QTest::addColumn<QString>("rows");

        // Eight columns, TesselId missing. The table is replaced by the nine-column layout, and
        // its two rows are lost: 9 columns and 0 rows afterwards.
        QTest::newRow("older layout without TesselId")
            << QStringLiteral("TaskId VARCHAR PRIMARY KEY NOT NULL,Sender VARCHAR NULL,Type VARCHAR NOT NULL,"
                              "Info VARCHAR NOT NULL,Size TINYINT NULL,Time VARCHAR NOT NULL,Percent TINYINT NULL,"
                              "Status VARCHAR NULL")
            << QStringLiteral("checkColumnName false pairdesk_record") << QStringLiteral("9") << QStringLiteral("0");
        // Takes what follows the first parenthesis and drops the last two characters, which leaves
        // the bare column list that the CREATE statement of the test puts in its own parentheses.
        // A matching layout keeps both rows.
        QTest::newRow("current layout") << pairdeskRecordCreateText().section(QLatin1Char('('), 1).chopped(2)
                                        << QStringLiteral("checkColumnName true pairdesk_record") << QStringLiteral("9")
                                        << QStringLiteral("2");
    }

    void checkColumnName()
    {
        QFETCH(QString, layout);
        QFETCH(QString, logLine);
        QFETCH(QString, columns);
        QFETCH(QString, rows);
        // DROP has no IF EXISTS, so the table must be there from the test or row before. The
        // INSERT names just the columns that both layouts declare NOT NULL.
        QVERIFY(!sql(QStringLiteral("DROP TABLE pairdesk_record; CREATE TABLE pairdesk_record(%1);"
                                    "INSERT INTO pairdesk_record(TaskId, Type, Info, Time)"
                                    " VALUES('1', 'TEXT', 'a', 't'), ('2', 'TEXT', 'b', 't');")
                         .arg(layout))
                     .isNull());
        LogCapture log;

        Utils::instance()->checkColumnName();

        // Looks for a whole line, so true and false cannot be confused by a partial match.
        QVERIFY2(log.lines().contains(logLine), qPrintable(log.lines().join(QLatin1Char('\n'))));
        QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM pragma_table_info('pairdesk_record');")), columns);
        QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM pairdesk_record;")), rows);
    }

    void checkColumnNameKeepsATableItCannotRead()
    {
        // A single column would count as a wrong layout and cost the table its rows if it could be
        // read.
        QVERIFY(!sql(QStringLiteral("DROP TABLE pairdesk_record; CREATE TABLE pairdesk_record(TaskId VARCHAR);"
                                    "INSERT INTO pairdesk_record VALUES('1'), ('2');"))
                     .isNull());
        // While the file is held, reading the columns fails after the busy timeout. An unreadable
        // table must not be taken for one with the wrong layout.
        HeldFile holder(databasePath());
        QVERIFY(holder.hold());
        LogCapture log;

        Utils::instance()->checkColumnName();

        // Released before the file is read again, since sql() needs access to it too.
        holder.release();
        QVERIFY(log.contains(QStringLiteral("checkColumnName cannot read")));
        QVERIFY(!log.contains(QStringLiteral("checkColumnName false")));
        QVERIFY(!log.contains(QStringLiteral("删除表失败！！！")));
        QCOMPARE(sql(QStringLiteral("SELECT group_concat(TaskId) FROM pairdesk_record;")), QStringLiteral("1,2"));
        // Puts the normal layout back for the tests that follow.
        QVERIFY(!sql(QStringLiteral("DROP TABLE pairdesk_record;")).isNull());
        QVERIFY(Utils::instance()->createTable(kTable));
    }

    void readsCoverTheCurrentAccountOnly_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QStringList>("selected");
        QTest::newRow("A") << QStringLiteral("A") << QStringList{"1", "2"};
        QTest::newRow("B") << QStringLiteral("B") << QStringList{"3"};
        // An empty id selects the row with an empty account but not row 5, whose account is NULL:
        // in SQL, NULL is not equal to ''.
        QTest::newRow("empty id") << QStringLiteral("") << QStringList{"4"};
        QTest::newRow("unknown") << QStringLiteral("C") << QStringList();
    }

    void readsCoverTheCurrentAccountOnly()
    {
        QFETCH(QString, account);
        QFETCH(QStringList, selected);
        // Rewritten for each data row, so the result does not depend on what ran before.
        writeAccountRows();
        Utils::instance()->setMobileTesselId(account);

        QCOMPARE(taskIds(Utils::instance()->selectData({}, {{"order", "order by Time asc"}})), selected);
    }

    void clearingAnAccountKeepsTheOthers()
    {
        writeAccountRows();
        Utils* utils = Utils::instance();
        utils->setMobileTesselId(QStringLiteral("A"));
        const QVariantMap callerConditions = {{"Status!=", "SUCCEED"}};

        SqlStatement remove;
        // The rows are gone after this call, before dealDB() sees the statement.
        QVERIFY(utils->deleteData(remove, {{"tesselId", utils->getRealMobileTesselId()}}));
        QVERIFY(utils->selectData(callerConditions, {}).isEmpty());
        QCOMPARE(callerConditions.size(), 1);
        // Rows with another, an empty or a NULL account remain.
        QCOMPARE(sql(QStringLiteral("SELECT group_concat(TaskId) FROM pairdesk_record;")), QStringLiteral("3,4,5"));
        // Running the same deletion again matches no row, and that counts as success.
        QVERIFY(utils->dealDB({remove}));
    }

    void duplicateTaskIdRollsTheBatchBack()
    {
        QVERIFY(!sql(QStringLiteral("DELETE FROM pairdesk_record;")).isNull());
        Utils* utils = Utils::instance();
        // A fixed time, so the stored text can be compared literally.
        const QDateTime time(QDate(2024, 5, 6), QTime(7, 8, 9));
        SqlStatement first;
        // The size of 5000000000 is above 2^32 = 4294967296 and must come back whole although the
        // column is declared TINYINT.
        QVERIFY(utils->insertData(first, QStringLiteral("1"), QStringLiteral("A"), QStringLiteral(""),
                                  QStringLiteral("FILE"), QStringLiteral("/a.txt"), 5000000000, time, 0,
                                  QStringLiteral("WAIT")));
        QVERIFY(utils->dealDB({first}));
        QCOMPARE(sql(QStringLiteral("SELECT * FROM pairdesk_record;")),
                 QStringLiteral("1|A||FILE|/a.txt|5000000000|2024-05-06 07:08:09|0|WAIT"));

        SqlStatement second;
        QVERIFY(utils->insertData(second, QStringLiteral("2"), QStringLiteral("A"), QStringLiteral("phone"),
                                  QStringLiteral("TEXT"), QStringLiteral("hi"), 2, time, 100,
                                  QStringLiteral("SUCCEED")));
        LogCapture log;
        // The new row goes first, so its insert has already worked when task id 1 violates the
        // primary key. With the rollback it disappears too, and only "1" remains.
        QVERIFY(!utils->dealDB({second, first}));

        QVERIFY(log.contains(QStringLiteral("处理数据失败！！！")));
        QCOMPARE(sql(QStringLiteral("SELECT group_concat(TaskId) FROM pairdesk_record;")), QStringLiteral("1"));
    }

    // The account given, not the current one, and every failing operation logged with its task id.
    void operationsOfAnotherAccount()
    {
        writeAccountRows();
        Utils* utils = Utils::instance();
        // The current account is B, so rows of A can only come from the account passed in.
        utils->setMobileTesselId(QStringLiteral("B"));
        QCOMPARE(taskIds(utils->selectAccountData(QStringLiteral("A"), {}, {})), (QStringList{"1", "2"}));
        // A null QString finds the row with the empty account, again without the NULL one.
        QCOMPARE(taskIds(utils->selectAccountData(QString(), {}, {})), QStringList{"4"});

        SqlStatement fail;
        SqlStatement insertTaken;
        QVERIFY(utils->updateData(fail, {{"Status", "FAIL"}}, {{"TaskId", "1"}}));
        // Task id 3 is taken by a row of account B; the primary key covers the whole table and not
        // one account.
        QVERIFY(utils->insertData(insertTaken, QStringLiteral("3"), QStringLiteral("A"), QStringLiteral(""),
                                  QStringLiteral("FILE"), QStringLiteral("/b"), 1, QDateTime::currentDateTime(), 0,
                                  QStringLiteral("WAIT")));
        LogCapture log;
        // The failing operation comes first and the update after it is still committed, unlike in
        // dealDB(), where one failure undoes the whole batch.
        QCOMPARE(utils->dealOperations({{QStringLiteral("3"), {insertTaken}}, {QStringLiteral("1"), {fail}}}),
                 SQLManager::BatchResult::Committed);

        // Without ifnull() the joined text of a row with a NULL status would itself be NULL, and
        // group_concat() would leave that row out.
        QCOMPARE(sql(QStringLiteral("SELECT group_concat(TaskId || ':' || ifnull(Status, '')) FROM pairdesk_record;")),
                 QStringLiteral("1:FAIL,2:,3:,4:,5:"));
        const QStringList failures = log.lines().filter(QStringLiteral("处理数据失败！！！"));
        QCOMPARE(failures.size(), 1);
        // The line ends with the id given for the operation, which tells the caller's log which of
        // them failed.
        QVERIFY2(failures.at(0).endsWith(QStringLiteral(" task 3")), qPrintable(failures.at(0)));
    }

    void keptPhoneTextCutsBetweenCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kept");
        // 0 stands for a text kept whole; a cut one has its full size in UTF-8 bytes.
        QTest::addColumn<quint64>("wholeBytes");
        QTest::newRow("empty") << QString() << QString() << quint64(0);
        QTest::newRow("at the bound") << QStringLiteral("abcdefgh") << QStringLiteral("abcdefgh") << quint64(0);
        QTest::newRow("one byte over") << QStringLiteral("abcdefghi") << QStringLiteral("abcdefgh") << quint64(9);
        // Seven bytes and a two-byte letter make 9. Cutting at 8 would split the letter, so 7
        // bytes are kept.
        QTest::newRow("two-byte character across the bound")
            << QStringLiteral("abcdefg\u00e9") << QStringLiteral("abcdefg") << quint64(9);
        // 2 + 3 + 3 = 8 bytes, exactly the bound, although the text has only four characters.
        QTest::newRow("three-byte characters at the bound")
            << QStringLiteral("ab\u4e2d\u4e2d") << QStringLiteral("ab\u4e2d\u4e2d") << quint64(0);
        QTest::newRow("three-byte characters over")
            << QStringLiteral("ab\u4e2d\u4e2d\u4e2d") << QStringLiteral("ab\u4e2d\u4e2d") << quint64(11);
        // 6 + 4 = 10 bytes. The last character takes two QChars in the string, and neither half
        // may stay behind.
        QTest::newRow("surrogate pair across the bound")
            << QString::fromUtf8("abcdef\xf0\x9f\x98\x80") << QStringLiteral("abcdef") << quint64(10);
    }

    // Within records/phoneTextBytes of UTF-8, never half a character; a cut text carries its whole size.
    void keptPhoneTextCutsBetweenCharacters()
    {
        QFETCH(QString, text);
        QFETCH(QString, kept);
        QFETCH(quint64, wholeBytes);
        // Sets the bound to 8 bytes, which the rows are built around.
        QSettings(m_settingsPath, QSettings::IniFormat).setValue(QStringLiteral("records/phoneTextBytes"), 8);
        ClientSettings::load(m_settingsPath);

        const KeptPhoneText result = keptPhoneText(text);

        QCOMPARE(result.info, kept);
        QCOMPARE(result.cut, wholeBytes > 0);
        QCOMPARE(result.wholeBytes, wholeBytes);
        // isCutPhoneText() has to reach the same answer from the kept text and the size alone,
        // with 0 as the size of a whole text.
        QCOMPARE(isCutPhoneText(result.info, result.cut ? result.wholeBytes : 0), result.cut);
    }

    // Newest first, the phone's texts of the account keep whole what fits the bound; the older ones keep their first
    // characters and their whole size. Other accounts' texts and texts sent to the phone stay.
    void olderPhoneTextsAreCut()
    {
        Utils* utils = Utils::instance();
        utils->setTableName(kTable);
        const QString oldest(2000, QLatin1Char('a'));
        // With a bound of 2500, row 3 (500) and row 2 (1500) add up to 2000 and stay whole; row 1
        // would make it 4000 and is cut. Rows 4 to 6 are older still, so they would be cut as well
        // if another account, an empty sender or the type FILE did not exempt them.
        QVERIFY(!sql(QStringLiteral("DELETE FROM pairdesk_record;"
                                    "INSERT INTO pairdesk_record(TaskId, TesselId, Sender, Type, Info, Size, Time) "
                                    "VALUES ('1', 'A', 'P', 'TEXT', '%1', 0, '2024-01-01 00:00:01'),"
                                    " ('2', 'A', 'P', 'TEXT', '%2', 0, '2024-01-01 00:00:02'),"
                                    " ('3', 'A', 'P', 'TEXT', '%3', 0, '2024-01-01 00:00:03'),"
                                    " ('4', 'B', 'P', 'TEXT', '%4', 0, '2024-01-01 00:00:00'),"
                                    " ('5', 'A', '', 'TEXT', '%4', 0, '2024-01-01 00:00:00'),"
                                    " ('6', 'A', 'P', 'FILE', '/%4', 0, '2024-01-01 00:00:00');")
                         .arg(oldest, QString(1500, QLatin1Char('b')), QString(500, QLatin1Char('c')),
                              QString(3000, QLatin1Char('d'))))
                     .isNull());

        // cutOlderPhoneTexts() only builds the statement; dealDB() carries it out.
        QVERIFY(utils->dealDB({utils->cutOlderPhoneTexts(QStringLiteral("A"), 2500)}));

        // The inner query sorts the rows, since group_concat() on the bare table promises no
        // order. Row 1 keeps 1000 characters and gets 2000 as its size; row 6 has 3001 because of
        // its slash.
        QCOMPARE(sql(QStringLiteral("SELECT group_concat(TaskId || ':' || length(Info) || ':' || Size) FROM (SELECT * "
                                    "FROM pairdesk_record ORDER BY TaskId);")),
                 QStringLiteral("1:1000:2000,2:1500:0,3:500:0,4:3000:0,5:3000:0,6:3001:0"));
        // Ties the length cut in SQL to kOlderPhoneTextCharacters: the same prefix with the stored
        // size must be recognised as cut.
        QVERIFY(isCutPhoneText(oldest.left(kOlderPhoneTextCharacters), 2000));
    }

private:
    // Set once in initTestCase(); later tests change single values in this file and load it again.
    QString m_settingsPath;

    // Rows of the accounts "A" (1, 2), "B" (3), "" (4) and NULL (5).
    static void writeAccountRows()
    {
        // Empties the table first, so it can be called repeatedly with the same task ids. Sender
        // and Status are not given and stay NULL.
        QVERIFY(!sql(QStringLiteral("DELETE FROM pairdesk_record;"
                                    "INSERT INTO pairdesk_record(TaskId, TesselId, Type, Info, Time) VALUES"
                                    " ('1', 'A', 'TEXT', 'a', '2024-01-01 00:00:01'),"
                                    " ('2', 'A', 'TEXT', 'b', '2024-01-01 00:00:02'),"
                                    " ('3', 'B', 'TEXT', 'c', '2024-01-01 00:00:03'),"
                                    " ('4', '', 'TEXT', 'd', '2024-01-01 00:00:04'),"
                                    " ('5', NULL, 'TEXT', 'e', '2024-01-01 00:00:05');"))
                     .isNull());
    }
};

QTEST_GUILESS_MAIN(TestRecordStore)
#include "tst_record_store.moc"
