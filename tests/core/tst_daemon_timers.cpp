// The idle timer that ends a matched session through the phone, and the restart of the responder and the listener
// when the network daemon reports a new local address.
#include "core/rofileservice.h"
#include "fakenetworkdaemon.h"
#include "fixturefiles.h"
#include "logcapture.h"
#include "sessionharness.h"
#include "toolrun.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QtTest>

#include <unistd.h>

namespace {

// Passed to the daemon as idleTimeoutMs. The test's wait of three periods, 600 ms, leaves room for
// a second firing, or an unwanted first one, to show up.
constexpr int kIdleMs = 200;
// Passed to the daemon as reinitDelayMs. The 300 ms waits below start after a signal, so a restart
// it had scheduled would be in the log by the time the count is compared.
constexpr int kReinitDelayMs = 100;
const QString kInterface = QStringLiteral("pdk0");

// Needs root and an existing interface, which is why the one test that uses it skips itself for
// other users and creates the interface first.
bool addAddress(const QString& address)
{
    return runIp({QStringLiteral("addr"), QStringLiteral("add"), address + QStringLiteral("/24"), QStringLiteral("dev"),
                  kInterface});
}

bool removeAddress(const QString& address)
{
    return runIp({QStringLiteral("addr"), QStringLiteral("del"), address + QStringLiteral("/24"), QStringLiteral("dev"),
                  kInterface});
}

} // namespace

class TestDaemonTimers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The test interface counts as physical through a sysfs tree of the test's own.
        const QString sysfs = QDir::homePath() + QStringLiteral("/sysfs-net");
        QVERIFY(QDir().mkpath(sysfs));
        // The kernel links a real tap device under devices/virtual, so this link points at a PCI
        // device path instead.
        QVERIFY(makeSysfsNetTree(sysfs, {{kInterface, "../../devices/pci0000:00/0000:00:03.0/net/" + kInterface}}));
        SessionHarness::loadSettings(QStringLiteral("[paths]\nsysfsNetRoot=%1\n[timers]\nidleTimeoutMs=%2\n"
                                                    "reinitDelayMs=%3\n")
                                         .arg(sysfs)
                                         .arg(kIdleMs)
                                         .arg(kReinitDelayMs));
    }

    void idleTimer_data()
    {
        QTest::addColumn<bool>("matched");
        QTest::addColumn<int>("interrupts");
        QTest::newRow("matched: one interrupt through the phone") << true << 1;
        QTest::newRow("unmatched: nothing") << false << 0;
    }

    void idleTimer()
    {
        QFETCH(bool, matched);
        QFETCH(int, interrupts);
        SessionHarness harness;
        QVERIFY(harness.start());
        QVERIFY(harness.pair());
        // The session is paired and then ended directly, so the timer finds no matched session
        // when its period runs out.
        if (!matched) {
            harness.service().interrupt(true, 0);
        }
        // Drops the signals of the pairing and of the direct interrupt, so that what is recorded
        // from here on comes from the timer.
        harness.events().clear();

        if (matched) {
            QVERIFY(harness.events().waitFor(QStringLiteral("SigInterrupt(0, , 0)")));
        }
        // In the matched row this wait follows the signal and would expose a second interrupt. In
        // the unmatched row it is the whole wait for a timer that should do nothing.
        QTest::qWait(3 * kIdleMs);

        // The phone's requests are not cleared above, so the 0 of the unmatched row also says that
        // interrupt(true, 0) sent the phone nothing.
        QCOMPARE(requestsTo(harness.phone(), "/interrupt"), interrupts);
        QCOMPARE(harness.events().events().contains(QStringLiteral("SigInterrupt(0, , 0)")), matched);
        QVERIFY(!harness.transportEvents().events().contains(QStringLiteral("sigTransferResult(100001, 0)")));
    }

    void newAddressRestartsResponderAndListener()
    {
        if (geteuid() != 0) {
            QSKIP("needs root for an interface");
        }
        QVERIFY(runIp({QStringLiteral("tuntap"), QStringLiteral("add"), QStringLiteral("dev"), kInterface,
                       QStringLiteral("mode"), QStringLiteral("tap")}));
        // The fake network daemon and the interface exist before the service starts, and the
        // addresses come afterwards, so each one is new to the running service.
        FakeNetworkDaemon network;
        QVERIFY(network.start());
        SessionHarness harness;
        QVERIFY(harness.start(true));
        LogCapture log;
        // Counts log lines that equal "reinit" as a whole; a line that merely contains the word
        // does not count.
        auto reinits = [&log] { return log.lines().count(QStringLiteral("reinit")); };

        // Two new addresses within the delay: one restart.
        QVERIFY(addAddress(QStringLiteral("10.10.0.1")));
        QVERIFY(network.sendPropertiesChanged());
        QVERIFY(addAddress(QStringLiteral("10.10.0.2")));
        QVERIFY(network.sendPropertiesChanged());
        QTRY_COMPARE(reinits(), 1);
        // The count has reached 1 already. Waiting three more delays and comparing again catches a
        // second restart set off by the second signal.
        QTest::qWait(3 * kReinitDelayMs);
        QCOMPARE(reinits(), 1);
        QTRY_VERIFY(log.contains(QStringLiteral("http thread stop")));
        // The log line shows that the old listener stopped; an answered request shows that a
        // listener is serving again.
        QCOMPARE(harness.phoneGet(QStringLiteral("/hello"), QString()).status, 200);

        // A vanished address: nothing.
        QVERIFY(removeAddress(QStringLiteral("10.10.0.1")));
        QVERIFY(network.sendPropertiesChanged());
        QTest::qWait(3 * kReinitDelayMs);
        QCOMPARE(reinits(), 1);

        // The method called by anyone on the bus: nothing; the network daemon's signal then restarts.
        QVERIFY(addAddress(QStringLiteral("10.10.0.3")));
        // A second connection has its own unique bus name, so the service sees a sender other than
        // the network daemon.
        QDBusConnection caller = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("caller"));
        QVERIFY(caller.send(QDBusMessage::createMethodCall(
            QStringLiteral("com.vorlen.daemon"), QStringLiteral("/daemon/fileservice"),
            QStringLiteral("com.vorlen.daemon.fileservice"), QStringLiteral("netWorkInterfaceAdd"))));
        QTest::qWait(3 * kReinitDelayMs);
        QCOMPARE(reinits(), 1);
        QVERIFY(network.sendPropertiesChanged());
        QTRY_COMPARE(reinits(), 2);
        QDBusConnection::disconnectFromBus(QStringLiteral("caller"));
        runIp({QStringLiteral("link"), QStringLiteral("del"), kInterface});
    }
};

QTEST_MAIN(TestDaemonTimers)
#include "tst_daemon_timers.moc"
