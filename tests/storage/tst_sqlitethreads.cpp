// SqliteManager from many threads: two instances on one file, a connection and a last error per thread, none left
// behind.
#include "fixturefiles.h"
#include "logcapture.h"
#include "storage/sqlitemanager.h"
#include "utils/daemonsettings.h"

#include <QDir>
#include <QSqlDatabase>
#include <QThread>
#include <QtTest>

#include <thread>
#include <vector>

// Drives SqliteManager from several threads and checks what each thread gets back and what stays
// open. One test inserts through two managers on one file and then reads the count through a
// manager and by the file's path. Another makes two threads fail in different ways on one shared
// manager, so that a swapped error text would show. The last closes the connections and then uses
// the manager again. Worker threads only count failures in an atomic, and the main thread does the
// checking after joining them.
class TestSqliteThreads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The writers contend for one file lock; on a loaded machine one may wait longer than the default.
        DaemonSettings::load(writeDaemonSettings(QStringLiteral("[timers]\nsqliteBusyTimeoutMs=60000\n")));
    }

    void eightThreadsThroughTwoInstances()
    {
        constexpr int kThreads = 8;
        constexpr int kInserts = 500;
        LogCapture log;
        // Qt logs this text when a QSqlDatabase is used from a thread other than the one that
        // opened it.
        log.failOn(QStringLiteral("does not belong to the calling thread"));
        const QString database = QDir::homePath() + QStringLiteral("/threads.db");
        SqliteManager first;
        SqliteManager second;
        first.setDatabase(database, QStringLiteral("first"));
        second.setDatabase(database, QStringLiteral("second"));
        // The table exists before any thread starts, so no insert can race its creation.
        QVERIFY(first.createTable(
            QStringLiteral("t"),
            {SqliteManager::columnDescription(QStringLiteral("k"), QStringLiteral("TEXT"), true, true)}, {}));

        QAtomicInt failures;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // Even threads take the first manager and odd ones the second, four each, so both
            // instances write at the same time.
            SqliteManager& sqlite = t % 2 ? second : first;
            threads.emplace_back([&sqlite, &failures, t] {
                for (int i = 0; i < kInserts; ++i) {
                    // Keys such as "3-17" are unique over threads and rounds, so a failed insert
                    // cannot come from a duplicate key.
                    if (!sqlite.insert(QStringLiteral("t"),
                                       {{QStringLiteral("k"), QStringLiteral("%1-%2").arg(t).arg(i)}})) {
                        failures.ref();
                    }
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }

        QCOMPARE(failures.loadRelaxed(), 0);
        QCOMPARE(first.select(QStringLiteral("t"), {}).size(), kThreads * kInserts);
        QCOMPARE(sqlite3Output(database, QStringLiteral("SELECT count(*) FROM t;")), QStringLiteral("4000"));
        // Only the connection this thread made is left.
        const QString mainThread = QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId()));
        // This thread ran its calls through the first manager only, so one name is expected: the
        // manager's name, "@" and the thread id in decimal.
        QCOMPARE(QSqlDatabase::connectionNames(), QStringList{QStringLiteral("first@") + mainThread});
    }

    void eachThreadReadsItsOwnError()
    {
        constexpr int kRounds = 100;
        SqliteManager sqlite;
        sqlite.setDatabase(QDir::homePath() + QStringLiteral("/errors.db"), QStringLiteral("errors"));
        const QString table = QStringLiteral("t");
        QVERIFY(sqlite.createTable(
            table, {SqliteManager::columnDescription(QStringLiteral("k"), QStringLiteral("TEXT"), true, true)}, {}));
        QVERIFY(sqlite.insert(table, {{QStringLiteral("k"), QStringLiteral("taken")}}));

        // One thread repeats a duplicate key, the other reads a missing table: each must see only its own failure.
        QAtomicInt mixedUp;
        std::thread duplicates([&] {
            for (int i = 0; i < kRounds; ++i) {
                // The insert has to fail here; one that succeeds counts as a mix-up too, and the
                // error is then not read.
                if (sqlite.insert(table, {{QStringLiteral("k"), QStringLiteral("taken")}}) ||
                    !sqlite.lastError().contains(QLatin1String("UNIQUE"))) {
                    mixedUp.ref();
                }
            }
        });
        std::thread missing([&] {
            for (int i = 0; i < kRounds; ++i) {
                // An empty result looks the same for an empty table and a failed read, so the
                // error text decides.
                if (!sqlite.select(QStringLiteral("missing"), {}).isEmpty() ||
                    !sqlite.lastError().contains(QLatin1String("no such table"))) {
                    mixedUp.ref();
                }
            }
        });
        duplicates.join();
        missing.join();
        QCOMPARE(mixedUp.loadRelaxed(), 0);
        // The 200 failures on the other threads must leave this thread's error empty, as its own
        // calls succeeded.
        QVERIFY(sqlite.lastError().isEmpty());
    }

    void removeAllConnectionsLeavesNone()
    {
        SqliteManager sqlite;
        sqlite.setDatabase(QDir::homePath() + QStringLiteral("/remove.db"), QStringLiteral("remove"));
        QVERIFY(sqlite.tables().isEmpty());
        // Shows that the call before opened a connection; otherwise the emptiness check after the
        // removal would prove nothing.
        QVERIFY(!QSqlDatabase::connectionNames().isEmpty());
        SqliteManager::removeAllConnections();
        QVERIFY(QSqlDatabase::connectionNames().isEmpty());
        // The manager must open a new connection by itself after the removal.
        QVERIFY(sqlite.exec(QStringLiteral("CREATE TABLE again(a TEXT);")));
    }
};

QTEST_GUILESS_MAIN(TestSqliteThreads)
#include "tst_sqlitethreads.moc"
