// The daemon as a process: single instance, host id, a start on a fresh home, termination signals, translation.
#include "daemonprocess.h"
#include "fixturefiles.h"
#include "privatebus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>

namespace {

// Holds for a home whose configuration folder is .config, which is why the second instance below
// gets XDG_CONFIG_HOME set to match its HOME.
QString configFile(const QString& home)
{
    return home + QStringLiteral("/.config/pairdesk-daemon/qorv-config.conf");
}

QString hostIdIn(const QString& home)
{
    // A missing file or key gives an empty string.
    return QSettings(configFile(home), QSettings::IniFormat).value(QStringLiteral("hostid")).toString();
}

// Starts a daemon, waits for its name, stops it with SIGINT; returns its log.
QString runOnce(DaemonProcess& daemon)
{
    // A daemon that does not come up yields an empty log, so callers need a check that an empty
    // log or a missing host id fails.
    if (!daemon.start() || !daemon.waitForName()) {
        return QString();
    }
    daemon.sendSignal(SIGINT);
    daemon.waitForExit();
    return daemon.log();
}

} // namespace

// Runs the daemon as a child process, follows it through its bus name and its log, ends it by a
// signal or by taking its bus away, and then judges the exit code, the log and the files it left.
// Children use the test's own home folder unless a slot gives them another.
class TestDaemonProcess : public QObject
{
    Q_OBJECT

private slots:
    void secondInstanceEndsWith255()
    {
        DaemonProcess first;
        QVERIFY(first.start());
        QVERIFY(first.waitForName());

        // With a home of its own, the second instance cannot find the first one's configuration.
        // That no file appears there shows it gave up before it stored a host id.
        QTemporaryDir otherHome;
        DaemonProcess second;
        second.environment().insert(QStringLiteral("HOME"), otherHome.path());
        second.environment().insert(QStringLiteral("XDG_CONFIG_HOME"), otherHome.path() + "/.config");
        QVERIFY(second.start());
        QVERIFY(second.waitForExit());
        QCOMPARE(second.exitCode(), 255);
        QVERIFY2(second.log().contains(QStringLiteral("com.vorlen.daemon")), qPrintable(second.log()));
        QVERIFY(!QFile::exists(configFile(otherHome.path())));

        first.sendSignal(SIGINT);
        QVERIFY(first.waitForExit());
    }

    void hostIdIsKeptAcrossStarts()
    {
        DaemonProcess first;
        runOnce(first);
        const QString id = hostIdIn(QDir::homePath());
        // Checked before the second start, since two empty ids would compare equal at the end.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(id).hasMatch());
        DaemonProcess second;
        runOnce(second);
        QCOMPARE(hostIdIn(QDir::homePath()), id);
    }

    // Nothing of the user's exists yet, not even the plug-ins' record table: the start warns of nothing.
    void freshHomeStartsWithoutWarnings()
    {
        QTemporaryDir home;
        DaemonProcess daemon;
        daemon.environment().insert(QStringLiteral("HOME"), home.path());
        // These variables take precedence over the defaults below HOME and would lead the daemon
        // to folders outside the fresh home.
        for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            daemon.environment().remove(QLatin1String(variable));
        }
        QVERIFY(daemon.start());
        QVERIFY(daemon.waitForName());
        // Waits beyond the bus name for the responder's line, so that the log judged below covers
        // the start up to that point.
        QTRY_VERIFY_WITH_TIMEOUT(daemon.log().contains(QStringLiteral("mdnsService start:")), 10000);
        // Taken before the signal, so that only the start is judged and not the shutdown.
        const QString log = daemon.log();
        daemon.sendSignal(SIGINT);
        QVERIFY(daemon.waitForExit());

        QVERIFY2(!log.contains(QStringLiteral("[Warning]")) && !log.contains(QStringLiteral("[Critical]")),
                 qPrintable(log));
        // With XDG_DATA_HOME removed, data goes to .local/share below HOME. The file shows that
        // the start got as far as creating the record database.
        QVERIFY(QFile::exists(home.path() + QStringLiteral("/.local/share/vorlen/vorlen-pairdesk/"
                                                           "pairdesk_transmission_record.db")));
    }

    void terminationSignalsEndCleanly_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP") << SIGHUP;
    }

    void terminationSignalsEndCleanly()
    {
        QFETCH(int, signalNumber);
        DaemonProcess daemon;
        QVERIFY(daemon.start());
        QVERIFY(daemon.waitForName());
        daemon.sendSignal(signalNumber);
        QVERIFY(daemon.waitForExit(5000));
        // Left to its default action, each of these signals would kill the process instead of
        // letting it return 0.
        QVERIFY(!daemon.crashed());
        QCOMPARE(daemon.exitCode(), 0);
        const QString log = daemon.log();
        // Qt prints this when a QThread object is destroyed before its thread has ended.
        QVERIFY(!log.contains(QStringLiteral("Destroyed while thread is still running")));
        for (const char* joined :
             {"mdns responder joined", "transport services joined", "file monitor joined", "cloud session joined"}) {
            QVERIFY2(log.contains(QLatin1String(joined)), qPrintable(log));
        }
    }

    void busLossEndsTheDaemonWithFailure_data()
    {
        QTest::addColumn<bool>("whileStarting");
        QTest::newRow("while serving") << false;
        // The account daemon does not answer: the daemon's start waits for the call's time limit, and the bus goes
        // meanwhile.
        QTest::newRow("while starting") << true;
    }

    void busLossEndsTheDaemonWithFailure()
    {
        QFETCH(bool, whileStarting);
        // A bus of its own can be ended without touching the session bus that the other slots use.
        PrivateBus bus;
        QVERIFY(bus.start());
        const QString address = bus.address();
        QProcess account;
        DaemonProcess daemon;
        daemon.environment().insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        if (whileStarting) {
            QVERIFY(startAccountServices(account, bus, 600000));
            // The start stays in the unanswered account call for up to 5000 ms, which leaves time
            // to see the name registered and end the bus meanwhile.
            daemon.setSettingsFile(writeDaemonSettings(QStringLiteral("[timers]\naccountCallTimeoutMs=5000\n")));
        }
        QVERIFY(daemon.start());
        {
            // The scope drops this handle before disconnectFromBus, because a named connection
            // closes only when no QDBusConnection object refers to it any more.
            QDBusConnection watcher = QDBusConnection::connectToBus(address, QStringLiteral("bus loss watcher"));
            QTRY_VERIFY_WITH_TIMEOUT(watcher.interface()->isServiceRegistered(QStringLiteral("com.vorlen.daemon")),
                                     10000);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("bus loss watcher"));
        QVERIFY(bus.end());
        // A daemon still busy with its start on a loaded machine notices the loss late; what counts is how it ends.
        const bool exited = daemon.waitForExit(30000);
        if (!exited) {
            // A failure's message keeps its first kilobyte only; the log's end tells where the daemon waits.
            fprintf(stderr, "%s\n", qPrintable(daemon.log()));
        }
        QVERIFY(exited);
        QVERIFY2(!daemon.crashed(), qPrintable(daemon.log().right(1500)));
        // Losing the bus counts as a failure, unlike a termination signal, which ends the daemon
        // with 0.
        QCOMPARE(daemon.exitCode(), 255);
        QVERIFY2(daemon.log().contains(QStringLiteral("the session bus connection is lost")), qPrintable(daemon.log()));
        // In the row that never started the account process both calls return at once.
        account.terminate();
        account.waitForFinished(5000);
    }

    void translationIsInstalledWhenPresent_data()
    {
        QTest::addColumn<bool>("present");
        QTest::newRow("present") << true;
        QTest::newRow("absent") << false;
    }

    void translationIsInstalledWhenPresent()
    {
        QFETCH(bool, present);
        // The absent row points the daemon at the home folder, which holds no translation file.
        const QString dir =
            present ? QString::fromLocal8Bit(qgetenv("PAIRDESK_BUILD_DIR")) + QStringLiteral("/resources/translations")
                    : QDir::homePath();
        DaemonProcess daemon;
        daemon.setSettingsFile(writeDaemonSettings(QStringLiteral("[paths]\ntranslationsDir=%1\n").arg(dir)));
        daemon.environment().insert(QStringLiteral("LANG"), QStringLiteral("zh_CN.UTF-8"));
        // LC_ALL overrides LANG, so a value inherited from the machine would otherwise decide the
        // language.
        daemon.environment().insert(QStringLiteral("LC_ALL"), QStringLiteral("zh_CN.UTF-8"));
        const QString log = runOnce(daemon);
        // Guards the absent row: the empty log of a daemon that did not start would satisfy both
        // comparisons below.
        QVERIFY(log.contains(QStringLiteral("mdnsService")));
        QCOMPARE(log.contains(QStringLiteral("installTranslator(&translator) true")), present);
        // Stricter than the line above for the absent row: a logged attempt that ended in false
        // would pass there but fails here, since nothing may be tried without a file.
        QCOMPARE(log.contains(QStringLiteral("installTranslator")), present);
    }
};

QTEST_GUILESS_MAIN(TestDaemonProcess)
#include "tst_daemon_process.moc"
