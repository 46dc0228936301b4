// BatchFileManager: the rows of a folder upload, its size, and the orphan clean-up beside the plug-ins' table.
#include "fixturefiles.h"
#include "logcapture.h"
#include "storage/batchfilemanager.h"
#include "utils/paths.h"
#include "utils/randomids.h"

#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

namespace {

const QString kTable = QStringLiteral("pairdesk_batch_detail_record");

QString databasePath()
{
    return dataFolderPath() + QStringLiteral("pairdesk_transmission_record.db");
}

// The tests tell two results apart: a null string means the tool failed, while an empty one is a
// statement that ran and printed nothing, as CREATE TRIGGER does.
QString sqlite3(const QString& sql)
{
    return sqlite3Output(databasePath(), sql);
}

// The batch's files, each holding its own name, gathered under a new batch id.
QString gather(const QTemporaryDir& folder, const QStringList& names, const QStringList& missing)
{
    // The manager is one shared instance, so a fresh id per call keeps these files apart from
    // those gathered by earlier tests.
    const QString batchId = QUuid::createUuid().toString();
    for (const QString& name : names) {
        // A missing name skips the write but is still handed to addBatchFile below, so the manager
        // meets a path with no file behind it.
        if (!missing.contains(name)) {
            QFile file(folder.filePath(name));
            file.open(QIODevice::WriteOnly);
            // The content is the name itself, so the expected size is the name's length in UTF-8,
            // five bytes for a.txt. The file closes at the end of this block, before its path is
            // registered.
            file.write(name.toUtf8());
        }
        BatchFileManager::instance()->addBatchFile(batchId, folder.filePath(name));
    }
    return batchId;
}

QList<BatchSubFileRecord> subFiles(quint64 parentTaskId)
{
    QList<BatchSubFileRecord> records;
    BatchFileManager::instance()->subFiles(parentTaskId, records);
    return records;
}

} // namespace

class TestBatchFileManager : public QObject
{
    Q_OBJECT

    BatchFileManager* manager() { return BatchFileManager::instance(); }

private slots:
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("pairdesk-daemon")); }

    void tableSchema()
    {
        // Getting the instance is the single step before the schema is read, so the table has to
        // exist by then. The exact comparison leaves no room for further tables or triggers, so
        // this test has to run before those that add some to the same file.
        manager();
        QCOMPARE(sqlite3(QStringLiteral(".schema")),
                 QStringLiteral("CREATE TABLE pairdesk_batch_detail_record(TaskId VARCHAR PRIMARY KEY NOT NULL,Info "
                                "VARCHAR NOT NULL,Size TINYINT NOT NULL,Status VARCHAR NOT NULL,ParentTaskId VARCHAR "
                                "NOT NULL);"));
    }

    // A fresh home: the plug-ins have not made their table, so nothing runs and nothing is reported as failing.
    void deleteOrphansWithoutTheRecordTable()
    {
        LogCapture log;
        // The false result depends on running before deleteOrphansKeepsBatchesOfRecordedTransfers,
        // which creates pairdesk_record in the same database.
        QVERIFY(!manager()->deleteOrphans());
        QVERIFY(!log.contains(QStringLiteral("delete subtask error")));
        QVERIFY(!log.contains(QStringLiteral("no such table")));
        QVERIFY(log.contains(QStringLiteral("no orphans to delete: the file lacks pairdesk_record")));
    }

    void addSubFiles_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("missing");
        QTest::addColumn<bool>("recorded");
        QTest::addColumn<qint64>("size");
        // a.txt and c.txt hold five bytes apiece, which gives 10; the missing file adds no row and
        // does not make the call fail.
        QTest::newRow("one missing") << QStringList{"a.txt", "missing.txt", "c.txt"} << QStringList{"missing.txt"}
                                     << true << qint64(10);
        // A repeated path is not merged: it gives two rows of five bytes, hence 10.
        QTest::newRow("one path twice") << QStringList{"a.txt", "a.txt"} << QStringList() << true << qint64(10);
        // An apostrophe ends an SQL literal and %1 is a placeholder of QString::arg, so this
        // 16-byte name shows whether the path reaches the table unchanged.
        QTest::newRow("quote and percent") << QStringList{"it's %1 100%.txt"} << QStringList() << true << qint64(16);
        QTest::newRow("all missing") << QStringList{"missing.txt"} << QStringList{"missing.txt"} << false << qint64(0);
        QTest::newRow("nothing gathered") << QStringList() << QStringList() << false << qint64(0);
    }

    void addSubFiles()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, missing);
        QFETCH(bool, recorded);
        QFETCH(qint64, size);
        QTemporaryDir folder;
        const QString batchId = gather(folder, names, missing);
        const quint64 parent = uniqueTimestampMs();

        QCOMPARE(manager()->addSubFiles(parent, batchId), recorded);
        QCOMPARE(manager()->batchSize(parent), size);
        const QList<BatchSubFileRecord> records = subFiles(parent);
        QStringList recordedPaths;
        quint64 previousId = parent;
        for (const BatchSubFileRecord& record : records) {
            recordedPaths.append(record.info);
            // The comparison starts from the parent id, so strictly rising ids mean that no file
            // shares an id with its batch or with another file of it.
            QVERIFY(record.taskId > previousId);
            previousId = record.taskId;
            QCOMPARE(record.status, QStringLiteral("wait"));
            QCOMPARE(record.parentTaskId, parent);
            QCOMPARE(record.size, quint64(QFileInfo(record.info).size()));
        }
        QStringList expectedPaths;
        for (const QString& name : names) {
            if (!missing.contains(name)) {
                expectedPaths.append(folder.filePath(name));
            }
        }
        QCOMPARE(recordedPaths, expectedPaths);
        // DISTINCT folds the rows of the batch into one line. The size has to be stored as a
        // number and the parent id as text; for a batch without rows the tool prints nothing,
        // which equals the empty string expected below.
        const QString types = sqlite3(QStringLiteral("SELECT DISTINCT typeof(Size)||','||typeof(ParentTaskId) FROM "
                                                     "pairdesk_batch_detail_record WHERE ParentTaskId='%1';")
                                          .arg(parent));
        QCOMPARE(types, recorded ? QStringLiteral("integer,text") : QString());
    }

    void failedTransactionRecordsNothing()
    {
        // Info holds the full path, hence the wildcards on both sides. The file "first" is
        // inserted before "second" is refused, so the empty list checked below shows that the
        // earlier row was rolled back too.
        QVERIFY(!sqlite3(QStringLiteral("CREATE TRIGGER refuse_second BEFORE INSERT ON pairdesk_batch_detail_record "
                                        "WHEN NEW.Info LIKE '%second%' BEGIN SELECT RAISE(ABORT,'refused'); END;"))
                     .isNull());
        QTemporaryDir folder;
        const QString batchId = gather(folder, {"first", "second", "third"}, {});
        const quint64 parent = uniqueTimestampMs();
        QVERIFY(!manager()->addSubFiles(parent, batchId));
        QVERIFY(subFiles(parent).isEmpty());
        QCOMPARE(manager()->batchSize(parent), qint64(0));

        LogCapture log;
        // The trigger is still in place, so a false result alone would prove little. The logged
        // size of 0 shows that the failed attempt has already used up the files gathered under
        // this id.
        QVERIFY(!manager()->addSubFiles(uniqueTimestampMs(), batchId));
        QVERIFY(log.lines().contains(QStringLiteral("subfile size:  0")));
        // The database outlives this test, so the trigger has to go before later tests insert
        // rows.
        QVERIFY(!sqlite3(QStringLiteral("DROP TRIGGER refuse_second;")).isNull());
    }

    void setSubFileSuccess()
    {
        QTemporaryDir folder;
        const quint64 parent = uniqueTimestampMs();
        QVERIFY(manager()->addSubFiles(parent, gather(folder, {"one", "two"}, {})));
        QList<BatchSubFileRecord> records = subFiles(parent);
        QCOMPARE(records.size(), 2);
        QVERIFY(manager()->setSubFileSuccess(records.first()));
        records = subFiles(parent);
        QCOMPARE(records.at(0).status, QStringLiteral("success"));
        QCOMPARE(records.at(1).status, QStringLiteral("wait"));

        const QString before = sqlite3(QStringLiteral(".dump pairdesk_batch_detail_record"));
        BatchSubFileRecord unknown;
        // No row has this id. An update that matches nothing still counts as success, and the two
        // dumps show that it changed nothing.
        unknown.taskId = 42;
        QVERIFY(manager()->setSubFileSuccess(unknown));
        QCOMPARE(sqlite3(QStringLiteral(".dump pairdesk_batch_detail_record")), before);

        manager()->removeBatch(parent);
        QCOMPARE(manager()->batchSize(parent), qint64(0));
    }

    void deleteOrphansKeepsBatchesOfRecordedTransfers()
    {
        QVERIFY(createPairdeskRecordTable(databasePath()));
        // Only 1001 is both a recorded transfer and a parent of files, so rows 1 and 2 stay. Rows
        // 3 and 4 have unrecorded parents and go, whether they are waiting or finished.
        QVERIFY(!sqlite3(QStringLiteral("INSERT INTO pairdesk_record(TaskId,Type,Info,Time,Status) VALUES"
                                        "('1001','FILES','folder','0','success'),('1002','FILE','a','0','wait');"
                                        "INSERT INTO pairdesk_batch_detail_record VALUES"
                                        "('1','a',1,'wait','1001'),('2','b',1,'success','1001'),"
                                        "('3','c',1,'wait','2002'),('4','d',1,'success','3003');"))
                     .isNull());
        const QString records = sqlite3(QStringLiteral(".dump pairdesk_record"));

        LogCapture log;
        QVERIFY(manager()->deleteOrphans());
        QVERIFY(log.contains(QStringLiteral("delete data")));
        // Rows left by earlier tests have no recorded parent either, so the clean-up must remove
        // them as well for exactly 1 and 2 to remain.
        QCOMPARE(sqlite3(QStringLiteral("SELECT TaskId FROM pairdesk_batch_detail_record ORDER BY TaskId;")),
                 QStringLiteral("1\n2"));
        QCOMPARE(sqlite3(QStringLiteral(".dump pairdesk_record")), records);
    }
};

QTEST_GUILESS_MAIN(TestBatchFileManager)
#include "tst_batchfilemanager.moc"
