// A daemon started again soon after a large batch: its task ids went ahead of the clock, one a file, and the new
// run's ids go on above every id stored by the batch table and the plug-ins' records.
#include "fixturefiles.h"
#include "storage/batchfilemanager.h"
#include "utils/paths.h"
#include "utils/randomids.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString databasePath()
{
    return dataFolderPath() + QStringLiteral("pairdesk_transmission_record.db");
}

} // namespace

class TestTaskIdsAfterRestart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("pairdesk-daemon")); }

    void newIdsGoOnAboveTheStoredOnes()
    {
        // The earlier run: a batch of 20,000 files whose last ids are 20 s ahead of the clock, and a plug-in's
        // record further still.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const QString file = QString::number(now + 20000);
        const QString parent = QString::number(now + 1);
        const QString record = QString::number(now + 30000);
        sqlite3Output(databasePath(),
                      QStringLiteral("CREATE TABLE pairdesk_batch_detail_record(TaskId VARCHAR PRIMARY KEY NOT NULL, "
                                     "Info VARCHAR NOT NULL, Size TINYINT NOT NULL, Status VARCHAR NOT NULL, "
                                     "ParentTaskId VARCHAR NOT NULL); "
                                     "INSERT INTO pairdesk_batch_detail_record VALUES('%1', '/a', 1, 'wait', '%2'); "
                                     "CREATE TABLE pairdesk_record(TaskId VARCHAR); "
                                     "INSERT INTO pairdesk_record VALUES('%3');")
                          .arg(file, parent, record));

        BatchFileManager* batches = BatchFileManager::instance();
        const quint64 next = uniqueTimestampMs();
        QVERIFY2(next > record.toULongLong(), qPrintable(QString::number(next)));

        QTemporaryDir folder;
        QFile picture(folder.filePath(QStringLiteral("b.txt")));
        QVERIFY(picture.open(QIODevice::WriteOnly));
        picture.write("b");
        picture.close();
        batches->addBatchFile(QStringLiteral("batch"), picture.fileName());
        QVERIFY(batches->addSubFiles(uniqueTimestampMs(), QStringLiteral("batch")));
    }
};

QTEST_GUILESS_MAIN(TestTaskIdsAfterRestart)
#include "tst_task_ids_after_restart.moc"
