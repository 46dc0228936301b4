// Readers of the desktop's state: discovery settings, pre-release switch and the account user name.
#include "fakeaccountdaemon.h"
#include "fixturefiles.h"
#include "logcapture.h"
#include "utils/daemonsettings.h"
#include "utils/processvalues.h"
#include "utils/systemreaders.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <thread>

// Feeds the readers through the files and the account service they read from, then compares what
// they return. The discovery tests write or remove the connect setting file, the pre-release tests
// point the daemon settings at an environment file, and the account tests start a
// FakeAccountDaemon. Discovery values and the account name outlive their source, so several checks
// depend on what an earlier step or call left behind.
class TestSystemReaders : public QObject
{
    Q_OBJECT

private slots:
    void discoverability()
    {
        struct Step
        {
            const char* file; // nullptr: no file
            int lan;
            int wan;
        };
        // The order of the steps matters, as a value out of range or a missing file keeps the
        // value read before. lan takes 0 to 2 and wan 0 to 1: after 2 and 0, the text "3" and "1"
        // gives 2 and 1, and -1 for both changes nothing. Text that is no number, or a key absent
        // from the file's general section, gives 0 instead. The last step removes the file and
        // still expects 2 and 1.
        const Step steps[] = {
            {nullptr, 1, 0},
            {"lan_discovered=2\nwan_discovered=2\n", 2, 0},
            {"lan_discovered=3\nwan_discovered=1\n", 2, 1},
            {"lan_discovered=-1\nwan_discovered=-1\n", 2, 1},
            {"lan_discovered=abc\n", 0, 0},
            {"lan_discovered=1\nwan_discovered=1\n", 1, 1},
            {"[other]\nlan_discovered=2\nwan_discovered=1\n", 0, 0},
            {"[General]\nlan_discovered=2\nwan_discovered=1\n", 2, 1},
            {nullptr, 2, 1},
        };
        for (const Step& step : steps) {
            if (step.file) {
                writeConnectSettingText(QString::fromLatin1(step.file));
            } else {
                QFile::remove(connectSettingPath());
            }
            QCOMPARE(lanDiscovered(), step.lan);
            QCOMPARE(wanDiscovered(), step.wan);
        }
    }

    // Rewrites that keep the file's size, within one tick of its time stamp, count at the next call.
    void rewriteCountsAtTheNextCall()
    {
        // Both values differ from those of the round before, so a stale read cannot pass: round 3
        // writes 0 and 1, round 4 writes 1 and 0.
        for (int i = 0; i < 50; ++i) {
            const int lan = i % 3;
            writeConnectSetting(QString::number(lan), QString::number(i % 2));
            QCOMPARE(lanDiscovered(), lan);
            QCOMPARE(wanDiscovered(), i % 2);
        }
    }

    void preRelease_data()
    {
        QTest::addColumn<QString>("environment");
        QTest::addColumn<bool>("preRelease");
        QTest::newRow("set") << QStringLiteral("PATH=/bin\nVORLENID_PRE=1\n") << true;
        // The name being set is what counts, with or without "export" and even with no value.
        QTest::newRow("exported empty") << QStringLiteral("export VORLENID_PRE=\n") << true;
        QTest::newRow("commented") << QStringLiteral("  # VORLENID_PRE=0\n") << false;
        QTest::newRow("other") << QStringLiteral("FOO=1\n") << false;
    }

    void preRelease()
    {
        QFETCH(QString, environment);
        QFETCH(bool, preRelease);
        const QString path = QDir::homePath() + QStringLiteral("/environment");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(environment.toUtf8());
        file.close();
        DaemonSettings::load(writeDaemonSettings(QStringLiteral("[paths]\nenvironmentFile=%1\n").arg(path)));
        QCOMPARE(isPreRelease(), preRelease);
    }

    void preReleaseWithoutFile()
    {
        DaemonSettings::load(
            writeDaemonSettings(QStringLiteral("[paths]\nenvironmentFile=/nonexistent/environment\n")));
        // Has to exist before the call below, whose log line it is to catch.
        LogCapture log;
        QVERIFY(!isPreRelease());
        QVERIFY(log.contains(QStringLiteral("Can't open the file!")));
    }

    void accountUserNameFromTheAccountService()
    {
        DaemonSettings::load(writeDaemonSettings(QString()));
        {
            FakeAccountDaemon accountDaemon;
            accountDaemon.setUser(QStringLiteral("user1"), true);
            QVERIFY(accountDaemon.start());
            QCOMPARE(accountUserName(), QStringLiteral("user1"));
        }
        // The fake service ended with the block above, so this name comes from what the earlier
        // call stored.
        QCOMPARE(accountUserName(), QStringLiteral("user1"));
    }

    void lateAccountServiceKeepsTheStoredName()
    {
        DaemonSettings::load(writeDaemonSettings(QString()));
        FakeAccountDaemon accountDaemon;
        accountDaemon.setUser(QStringLiteral("user1"), true);
        QVERIFY(accountDaemon.start());
        QCOMPARE(accountUserName(), QStringLiteral("user1"));
        accountDaemon.setUser(QStringLiteral("user2"), true);
        // Far longer than the 2500 ms allowed below, so "user2" cannot arrive in time, and the
        // call has to give up and return the stored "user1".
        accountDaemon.setReplyDelayMs(10000);

        QElapsedTimer clock;
        clock.start();
        QString late;
        // The call blocks while it waits for the reply, so it gets its own thread and this one can
        // use the store meanwhile.
        std::thread caller([&late] { late = accountUserName(); });
        // The store stays free while the call waits.
        setPeerUserName(QStringLiteral("peer"));
        QVERIFY(!isSameAccount());
        QVERIFY(clock.elapsed() < 1000);
        // Only after the join may late be read, as the other thread writes it without a lock.
        caller.join();
        QVERIFY(clock.elapsed() < 2500);
        QCOMPARE(late, QStringLiteral("user1"));
    }
};

QTEST_GUILESS_MAIN(TestSystemReaders)
#include "tst_systemreaders.moc"
