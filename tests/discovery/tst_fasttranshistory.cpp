// FastTransHistoryInfo: one row per peer, newest first, next to the download history, and a closed store.
#include "discovery/fasttranshistoryinfo.h"
#include "fixturefiles.h"
#include "logcapture.h"
#include "utils/paths.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <thread>
#include <vector>

namespace {

// Runs FastTransHistoryInfo against a database file in a temporary home and checks it from two
// sides: through the store's own calls, and through SQL that sqlite3Output runs on the same file.
// HOME is set before each test makes its store, because the path follows from it. Tests about
// existing data write the file first and open the store afterwards. Rows are ordered by a time in
// whole seconds, so tests that depend on order wait between two inserts.
QString databasePath()
{
    return dataFolderPath() + QStringLiteral("pairdesk-daemon.db");
}

QString rows()
{
    return sqlite3Output(databasePath(),
                         QStringLiteral("select HostId,DevType,DevName from FastTransHistoryTable order by time desc"));
}

// Waits for the clock's next second, so that two rows get different times.
void nextSecond()
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentSecsSinceEpoch() > now, 2000);
}

} // namespace

class TestFastTransHistory : public QObject
{
    Q_OBJECT

private slots:
    // Each test gets a home of its own, read when the store is made.
    void init()
    {
        // The new folder is created before reset deletes the previous one, so two tests in a row
        // cannot get the same path.
        m_home.reset(new QTemporaryDir);
        qputenv("HOME", m_home->path().toUtf8());
    }

    void samePeerTwiceKeepsOneRowWithTheLaterNameAndTime()
    {
        FastTransHistoryInfo store;
        QVERIFY(store.isOpen());
        QVERIFY(store.addHost(QStringLiteral("h1"), QStringLiteral("pc_nexo"), QStringLiteral("old name")));
        const QString first = sqlite3Output(databasePath(), QStringLiteral("select time from FastTransHistoryTable"));
        nextSecond();
        QVERIFY(store.addHost(QStringLiteral("h1"), QStringLiteral("pc_nexo"), QStringLiteral("new name")));
        // Comparing the whole output also proves the row count: a second row for h1 would add a
        // second line.
        QCOMPARE(rows(), QStringLiteral("h1|pc_nexo|new name"));
        const QString second = sqlite3Output(databasePath(), QStringLiteral("select time from FastTransHistoryTable"));
        // The times are compared as text, which works for a year-first, fixed-width form such as
        // 20200101:000000, where text order is time order.
        QVERIFY2(second > first, qPrintable(first + QLatin1Char(' ') + second));
        QCOMPARE(store.hostIdList(), QStringList{QStringLiteral("h1")});
    }

    void peersASecondApartComeBackNewestFirst()
    {
        FastTransHistoryInfo store;
        QVERIFY(store.addHost(QStringLiteral("h1"), QStringLiteral("pc_nexo"), QStringLiteral("one")));
        // Two rows of the same second would tie in the sort, and their order would then prove
        // nothing.
        nextSecond();
        QVERIFY(store.addHost(QStringLiteral("h2"), QStringLiteral("pc_nexo"), QStringLiteral("two")));
        QCOMPARE(store.hostIdList(), QStringList({QStringLiteral("h2"), QStringLiteral("h1")}));
    }

    void fileWithTheDownloadHistoryGainsTheTable()
    {
        sqlite3Output(databasePath(), QStringLiteral("create table DownloadHistoryTable (taskID TEXT primary key "
                                                     "not null); insert into DownloadHistoryTable values ('7');"));
        FastTransHistoryInfo store;
        QVERIFY(store.isOpen());
        // The shell's .tables command pads names into columns, so the text is split at any run of
        // spaces.
        QCOMPARE(
            sqlite3Output(databasePath(), QStringLiteral(".tables")).split(QRegularExpression(QStringLiteral("\\s+"))),
            QStringList({QStringLiteral("DownloadHistoryTable"), QStringLiteral("FastTransHistoryTable")}));
        QCOMPARE(sqlite3Output(databasePath(), QStringLiteral("select taskID from DownloadHistoryTable")),
                 QStringLiteral("7"));
    }

    void existingTableIsUsedUnchanged()
    {
        // The row is written before the store opens the file. Getting "old" back shows that
        // opening neither fails on the existing table nor empties it.
        sqlite3Output(databasePath(), QStringLiteral("create table FastTransHistoryTable (HostId TEXT primary key not "
                                                     "null, DevType TEXT not null, DevName TEXT not null, time TEXT "
                                                     "not null); insert into FastTransHistoryTable values "
                                                     "('old','pc_nexo','kept','20200101:000000');"));
        FastTransHistoryInfo store;
        QVERIFY(store.isOpen());
        QCOMPARE(store.hostIdList(), QStringList{QStringLiteral("old")});
    }

    void homeBelowARegularFileLeavesTheStoreClosed()
    {
        const QString file = m_home->filePath(QStringLiteral("plain"));
        QFile plain(file);
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        // A path below a regular file cannot be created whatever the user's permissions are, so
        // opening the database also fails for root.
        qputenv("HOME", (file + QStringLiteral("/home")).toUtf8());
        FastTransHistoryInfo store;
        QVERIFY(!store.isOpen());
        QVERIFY(!store.addHost(QStringLiteral("h1"), QStringLiteral("pc_nexo"), QStringLiteral("one")));
        QVERIFY(store.hostIdList().isEmpty());
    }

    void threadsTogetherGiveNoConnectionWarning()
    {
        LogCapture log;
        // Set before the store is made, so that a warning given while it opens counts too.
        log.failOn(QStringLiteral("does not belong to the calling thread"));
        FastTransHistoryInfo store;
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&store, i] {
                for (int round = 0; round < 5; ++round) {
                    // Every thread adds its own id five times. With one row per peer, 40 calls
                    // leave 8 rows, the size checked at the end.
                    store.addHost(QStringLiteral("h%1").arg(i), QStringLiteral("pc_nexo"), QStringLiteral("n"));
                    store.hostIdList();
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        QCOMPARE(store.hostIdList().size(), 8);
    }

private:
    std::unique_ptr<QTemporaryDir> m_home;
};

QTEST_GUILESS_MAIN(TestFastTransHistory)
#include "tst_fasttranshistory.moc"
