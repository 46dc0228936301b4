// The record store used from several threads at once: the dock's writer beside the GUI thread, a thread's wait for a
// file that another process holds, which neither holds another thread up nor outlasts a stop, and the writers, which
// write what is queued when they stop.
#include "clientsettings.h"
#include "clientsettingsoverride.h"
#include "fixturefiles.h"
#include "heldfile.h"
#include "logcapture.h"
#include "recordstorethread.h"
#include "recordwriter.h"
#include "utils.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

namespace {

constexpr int kBatches = 1000;
const QString kWriterAccount = QStringLiteral("W");

// One batch as the dock's writer makes it for a queued item and its progress, after reading the unfinished
// rows as it does at a disconnection.
bool writeBatch(Utils* utils, int index)
{
    utils->selectData({{"Status!=", "SUCCEED"}}, {});
    const QString taskId = QString::number(index);
    SqlStatement insert;
    SqlStatement update;
    return utils->insertData(insert, taskId, kWriterAccount, QStringLiteral(""), QStringLiteral("FILE"),
                             QStringLiteral("/f%1").arg(index), quint64(index), QDateTime::currentDateTime(), 0,
                             QStringLiteral("WAIT")) &&
           utils->updateData(update, {{"Percent", 100}, {"Status", "SUCCEED"}}, {{"TaskId", taskId}}) &&
           utils->dealDB({insert, update});
}

QString recordFile()
{
    return QDir::homePath() + QStringLiteral("/.local/share/vorlen/vorlen-pairdesk/pairdesk_transmission_record.db");
}

const QString kDeleteAtExit = QStringLiteral("--delete-at-exit");

QString exitTaskId(int index)
{
    return QStringLiteral("exit%1").arg(index);
}

constexpr int kLastBatchRows = 5000;

// Whether the record file keeps readers out now.
bool readersKeptOut()
{
    return sqliteReadersKeptOut(recordFile());
}

// Far longer than any step of a test may take: a call that waited for the file would be seen.
constexpr int kBusyTimeoutMs = 60000;
constexpr qint64 kWellBelowTheBusyTimeMs = 20000;

} // namespace

class TestRecordStoreThreads : public QObject
{
    Q_OBJECT

    std::unique_ptr<ClientSettingsOverride> m_settings;

private slots:
    // Before the store is made: its connections take the busy time when they are made.
    void initTestCase()
    {
        m_settings = std::make_unique<ClientSettingsOverride>(
            QVariantMap{{QStringLiteral("sql/busyTimeoutMs"), kBusyTimeoutMs}});
        QVERIFY(Utils::instance()->createTable(QStringLiteral("pairdesk_record")));
    }

    void writerAndGuiThreadShareTheStore()
    {
        LogCapture log;
        log.failOn(QStringLiteral("does not belong to the calling thread"));
        log.failOn(QStringLiteral("is still in use"));
        Utils* utils = Utils::instance();
        QStringList committed;
        std::atomic<bool> writing{true};
        // A plain thread, so that the thread sanitizer sees the join (Qt's own waits are not instrumented).
        std::thread writer([&] {
            for (int i = 0; i < kBatches; ++i) {
                if (writeBatch(utils, i)) {
                    committed.append(QString::number(i));
                }
            }
            writing = false;
        });
        for (int round = 0; writing; ++round) {
            utils->setMobileTesselId(round % 2 ? kWriterAccount : QStringLiteral("A"));
            utils->selectData({{"Status!=", "SUCCEED"}}, {{"order", "order by Time asc"}});
            SqlStatement remove;
            utils->deleteData(remove, {{"TesselId", "A"}});
        }
        writer.join();

        QCOMPARE(QSqlDatabase::connectionNames().size(), 1); // the writer's went with its thread
        QCOMPARE(committed.size(), kBatches);
        utils->setMobileTesselId(kWriterAccount);
        const QList<QVariant> rows = utils->selectData({{"Status", "SUCCEED"}, {"Percent", 100}}, {});
        QStringList stored;
        for (const QVariant& row : rows) {
            stored.append(row.toMap().value(QStringLiteral("TaskId")).toString());
        }
        stored.sort();
        committed.sort();
        QCOMPARE(stored, committed);
    }

    // A thread waits for the file that another process holds; the GUI thread's use of the store does not wait.
    void oneThreadsWaitHoldsNoOtherUp()
    {
        HeldFile held(recordFile());
        QVERIFY(held.hold());
        std::atomic<bool> reading{false};
        std::thread reader([&] {
            reading = true;
            Utils::instance()->selectData({}, {});
        });
        QTRY_VERIFY(reading);
        QTest::qWait(100);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(Utils::instance()->openDB());
        SqlStatement statement;
        QVERIFY(Utils::instance()->updateData(statement, {{"Percent", 1}}, {{"TaskId", "1"}}));
        QVERIFY(clock.elapsed() < kWellBelowTheBusyTimeMs);
        QVERIFY(held.locked());
        held.release();
        reader.join();
    }

    // A stop cuts a job's wait for the held file short and joins the thread.
    void stopCutsTheWaitForTheFileShort()
    {
        HeldFile held(recordFile());
        QVERIFY(held.hold());
        std::atomic<bool> reading{false};
        std::atomic<bool> nextRan{false};
        RecordStoreThread thread(QStringLiteral("StopTest"));
        thread.post([&] {
            reading = true;
            Utils::instance()->selectData({}, {});
        });
        thread.post([&] { nextRan = true; });
        QTRY_VERIFY(reading);
        QTest::qWait(100);
        QElapsedTimer clock;
        clock.start();
        thread.stop(0);
        QVERIFY(clock.elapsed() < kWellBelowTheBusyTimeMs);
        QVERIFY(thread.isFinished());
        QVERIFY(!nextRan);
        QVERIFY(held.locked());
    }

    // The windows' writes return at once while the file is held and are written in their order once it is free.
    void windowsWriterWritesInOrder()
    {
        const ClientSettingsOverride shortRetry(
            {{QStringLiteral("sql/busyTimeoutMs"), kBusyTimeoutMs}, {QStringLiteral("sql/lockedRetryMs"), 50}});
        Utils* utils = Utils::instance();
        SqlStatement insert;
        SqlStatement update;
        SqlStatement remove;
        QVERIFY(utils->insertData(insert, "w1", "A", "", "FILE", "/f", 1, QDateTime::currentDateTime(), 0, "WAIT"));
        QVERIFY(utils->updateData(update, {{"Status", "PAUSE"}}, {{"TaskId", "w1"}}));
        QVERIFY(utils->deleteStatement(remove, {{"TaskId", "w2"}}));
        QVERIFY(utils->dealDB({[&] {
            SqlStatement other;
            utils->insertData(other, "w2", "A", "", "FILE", "/g", 1, QDateTime::currentDateTime(), 0, "WAIT");
            return other;
        }()}));

        HeldFile held(recordFile());
        QVERIFY(held.hold());
        QElapsedTimer clock;
        clock.start();
        utils->writeLater({"w1", {insert}});
        utils->writeLater({"w1", {update}});
        utils->writeLater({"w2", {remove}});
        QVERIFY(clock.elapsed() < kWellBelowTheBusyTimeMs);
        held.release();
        const auto rows = [] {
            return sqlite3Output(recordFile(), QStringLiteral("select TaskId, Status from pairdesk_record where TaskId "
                                                              "like 'w%' order by TaskId"));
        };
        QTRY_COMPARE(rows(), QStringLiteral("w1|PAUSE"));
    }

    void stopWritesWhatIsQueued_data()
    {
        QTest::addColumn<int>("deletes");
        QTest::addColumn<bool>("held");
        for (const int deletes : {5, 50, 200}) {
            QTest::addRow("%d deletes, free file", deletes) << deletes << false;
            QTest::addRow("%d deletes, held file", deletes) << deletes << true;
        }
    }

    // Deletes that the windows queued as the process ends: all written on a free file; on a file another process
    // holds past the stop time, given up and logged, every one of them, and the process ends all the same.
    void stopWritesWhatIsQueued()
    {
        QFETCH(int, deletes);
        QFETCH(bool, held);
        QVERIFY(!sqlite3Output(recordFile(), QStringLiteral("delete from pairdesk_record where TaskId like 'exit%'"))
                     .isNull());
        Utils* utils = Utils::instance();
        QList<SqlStatement> inserts;
        for (int i = 0; i < deletes; ++i) {
            SqlStatement insert;
            QVERIFY(utils->insertData(insert, exitTaskId(i), "A", "", "FILE", "/f", 1, QDateTime::currentDateTime(), 0,
                                      "SUCCEED"));
            inserts.append(insert);
        }
        QVERIFY(utils->dealDB(inserts));
        const auto stored = [] {
            return sqlite3Output(recordFile(),
                                 QStringLiteral("select count(*) from pairdesk_record where TaskId like 'exit%'"));
        };
        QCOMPARE(stored(), QString::number(deletes));
        HeldFile holder(recordFile());
        QVERIFY(!held || holder.hold());

        // The child's statements would wait this long for the held file: only the stop may end the wait.
        const QString settings = QDir::homePath() + QStringLiteral("/exit-settings.conf");
        QSettings(settings, QSettings::IniFormat).setValue(QStringLiteral("sql/busyTimeoutMs"), kBusyTimeoutMs);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PAIRDESK_CLIENT_CONFIG"), settings);
        child.setProcessEnvironment(environment);
        QElapsedTimer clock;
        clock.start();
        child.start(QCoreApplication::applicationFilePath(), {kDeleteAtExit, QString::number(deletes)});
        QVERIFY(child.waitForFinished(int(kWellBelowTheBusyTimeMs)));

        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QVERIFY(clock.elapsed() < kWellBelowTheBusyTimeMs);
        int givenUp = 0;
        const QRegularExpression givenUpLine(QStringLiteral("(\\d+) record operations are not written"));
        for (const QString& line : QString::fromLocal8Bit(child.readAllStandardError()).split(QLatin1Char('\n'))) {
            givenUp += givenUpLine.match(line).captured(1).toInt();
        }
        holder.release();
        QCOMPARE(stored(), QString::number(held ? deletes : 0));
        QCOMPARE(givenUp, held ? deletes : 0);
    }

    // A last batch on a free file whose commit meets a reader's shared lock is written whole at the stop, however
    // long past sql/writerStopMs the reader keeps it waiting.
    void stopCommitsTheLastBatchPastAReader()
    {
        QVERIFY(!sqlite3Output(recordFile(), QStringLiteral("delete from pairdesk_record where TaskId like 'last%'"))
                     .isNull());
        Utils* utils = Utils::instance();
        QList<RecordOperation> batch;
        for (int i = 0; i < kLastBatchRows; ++i) {
            const QString taskId = QStringLiteral("last%1").arg(i);
            SqlStatement insert;
            QVERIFY(
                utils->insertData(insert, taskId, "A", "", "FILE", "/f", 1, QDateTime::currentDateTime(), 0, "WAIT"));
            batch.append({taskId, {insert}});
        }
        HeldFile reader(recordFile(), HeldFile::Lock::Shared);
        QVERIFY(reader.hold());
        LogCapture log;
        RecordWriter writer;
        writer.queue([&batch](QList<RecordOperation>& operations) { operations.append(batch); });
        std::thread stopping([&writer] { writer.stopAndWait(); });

        // The writer's commit waits for the reader, holding the lock that keeps new readers out.
        const bool waitsAtCommit = QTest::qWaitFor(readersKeptOut, 30000);
        QTest::qWait(4 * ClientSettings::instance().recordWriterStopMs());
        const bool stillWaits = readersKeptOut();
        reader.release();
        stopping.join();

        QVERIFY(waitsAtCommit);
        QVERIFY(stillWaits);
        QCOMPARE(sqlite3Output(recordFile(),
                               QStringLiteral("select count(*) from pairdesk_record where TaskId like 'last%'")),
                 QString::number(kLastBatchRows));
        QVERIFY(!log.contains(QStringLiteral("are not written")));
    }
};

// The child of stopWritesWhatIsQueued: the windows' writer gets the deletes of the first count rows, and the process
// ends at once.
int deleteAtExit(int argc, char** argv, int count)
{
    QCoreApplication application(argc, argv);
    Utils* utils = Utils::instance();
    utils->setTableName(QStringLiteral("pairdesk_record"));
    for (int i = 0; i < count; ++i) {
        SqlStatement remove;
        if (!utils->deleteStatement(remove, {{"TaskId", exitTaskId(i)}})) {
            return 1;
        }
        utils->writeLater({exitTaskId(i), {remove}});
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc == 3 && QLatin1String(argv[1]) == kDeleteAtExit) {
        return deleteAtExit(argc, argv, QByteArray(argv[2]).toInt());
    }
    QCoreApplication application(argc, argv);
    TestRecordStoreThreads test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_record_store_threads.moc"
