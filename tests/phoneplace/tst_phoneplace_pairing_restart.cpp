// The pairing page's daemon restart when its own status request gets no answer: a hung daemon named
// pairdesk-daemon is ended and bus activation starts a new one; an owner under another name is left alone; without
// an owner the page asks a bounded number of times with growing pauses. Each case on a bus of its own.
#include "dbuscontroler.h"
#include "fakedaemon.h"
#include "fakenetworkdaemon.h"
#include "pairingfixture.h"
#include "phoneplace/logindialog.h"
#include "phoneplace/unconnectphonewidget.h"

#include "zarn/widget/yvlabel.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace PairingFixture;

namespace {

constexpr int kStatusTimeoutMs = 300;
// Long enough that the second pause outgrows the first however late a busy machine ends the first.
constexpr int kFirstPauseMs = 600;
const QString kDaemonName = QStringLiteral("com.vorlen.daemon");

QString settings(int restartWaitMs)
{
    return QStringLiteral("[bus]\nstatusReplyTimeoutMs=%1\n[daemon]\nrestartWaitMs=%2\nrestartAttempts=3\n"
                          "restartDelayMs=%3\n")
        .arg(kStatusTimeoutMs)
        .arg(restartWaitMs)
        .arg(kFirstPauseMs);
}

uint ownerPid()
{
    return QDBusConnection::sessionBus().interface()->servicePid(kDaemonName).value();
}

int statusRequests(FakeDaemon& fake)
{
    int count = 0;
    for (const FakeDaemon::Call& call : fake.calls()) {
        count += call.member == QLatin1String("currentStatus") ? 1 : 0;
    }
    return count;
}

bool processLives(qint64 pid)
{
    return QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)) && kill(pid_t(pid), 0) == 0;
}

QString statusLine()
{
    return loginDialog()->findChild<Zarn::Widget::YvLabel*>(QStringLiteral("statusLine"))->text();
}

} // namespace

class TestPhoneplacePairingRestart : public QObject
{
    Q_OBJECT

    FakeNetworkDaemon m_network;
    QTemporaryDir m_programs;

    QString programPath(const QString& folder) const
    {
        QDir().mkpath(m_programs.filePath(folder));
        return m_programs.filePath(folder + QStringLiteral("/pairdesk-daemon"));
    }

    // The page after "Scan and Connect", with a recorder of its failed status requests.
    struct ScanAndConnect
    {
        UnconnectPhoneWidget page;
        QSignalSpy failures{page.findChild<DBUSControler*>(), &DBUSControler::sigReplyError};

        ScanAndConnect() { page.findChild<QPushButton*>(QStringLiteral("connectButton"))->click(); }
    };

private slots:
    void initTestCase()
    {
        QVERIFY(m_programs.isValid());
        QVERIFY(m_network.start());
        m_network.setConnectionInfo(kWireless);
    }

    void endsTheHungDaemonOnly()
    {
        setUp(settings(10000));
        // The replacement that bus activation starts, answering.
        const QString activatable = programPath(QStringLiteral("activated"));
        QVERIFY(FakeDaemon::linkProgram(activatable));
        const QString services = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/dbus-1/services");
        QVERIFY(QDir().mkpath(services));
        QFile serviceFile(services + QStringLiteral("/com.vorlen.daemon.service"));
        QVERIFY(serviceFile.open(QIODevice::WriteOnly));
        serviceFile.write(
            QStringLiteral("[D-BUS Service]\nName=com.vorlen.daemon\nExec=%1\n").arg(activatable).toUtf8());
        serviceFile.close();

        // A process of the same name that is not the daemon.
        const QString dummy = programPath(QStringLiteral("dummy"));
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), dummy));
        QProcess bystander;
        bystander.start(dummy, {QStringLiteral("300")});
        QVERIFY(bystander.waitForStarted());

        const QString hungProgram = programPath(QStringLiteral("hung"));
        QVERIFY(FakeDaemon::linkProgram(hungProgram));
        FakeDaemon hung(hungProgram, {QStringLiteral("--silent"), QStringLiteral("currentStatus")});
        QVERIFY(hung.start());
        // Stopped, it takes SIGTERM only when continued: the restart is seen waiting for its end.
        QCOMPARE(kill(pid_t(hung.pid()), SIGSTOP), 0);

        ScanAndConnect scan;
        QVERIFY(scan.failures.wait(kStatusTimeoutMs + 5000));
        QCOMPARE(currentPage(), int(LoginDialog::LoadingPage));
        bool fired = false;
        QTimer::singleShot(10, [&fired] { fired = true; });
        QTRY_VERIFY(fired);
        QVERIFY(hung.isRunning());

        QCOMPARE(kill(pid_t(hung.pid()), SIGCONT), 0);
        QTRY_VERIFY(!hung.isRunning());
        FakeDaemon activated(activatable, {});
        QTRY_COMPARE(statusRequests(activated), 1);
        const uint activatedPid = ownerPid();
        QVERIFY(activatedPid != 0 && activatedPid != uint(hung.pid()));

        QVERIFY(activated.emitCurrentStatus(1, kPairingText, QString(), 0));
        QTRY_COMPARE(currentPage(), int(LoginDialog::NormalPage));
        QCOMPARE(scan.failures.size(), 1);
        QVERIFY(processLives(bystander.processId()));

        kill(pid_t(activatedPid), SIGTERM);
        bystander.kill();
        bystander.waitForFinished();
    }

    void leavesAnOwnerOfAnotherNameAlone()
    {
        setUp(settings(2000));
        FakeDaemon other(FakeDaemon::programPath(), {QStringLiteral("--silent"), QStringLiteral("currentStatus")});
        QVERIFY(other.start());
        ScanAndConnect scan;
        QTRY_COMPARE_WITH_TIMEOUT(currentPage() == int(LoginDialog::InvalidPage) && scan.failures.size() == 3, true,
                                  15000);
        QCOMPARE(statusLine(), QStringLiteral("Connection failed, click to refresh"));
        QCOMPARE(statusRequests(other), 3);
        QVERIFY(other.isRunning());
    }

    void asksThreeTimesWithGrowingPausesWithoutOwner()
    {
        setUp(settings(2000));
        QElapsedTimer clock;
        clock.start();
        QList<qint64> failedAt;
        ScanAndConnect scan;
        connect(scan.page.findChild<DBUSControler*>(), &DBUSControler::sigReplyError,
                [&failedAt, &clock] { failedAt.append(clock.elapsed()); });
        QTRY_COMPARE_WITH_TIMEOUT(currentPage(), int(LoginDialog::InvalidPage), 20000);
        QCOMPARE(scan.failures.size(), 3);
        QCOMPARE(statusLine(), QStringLiteral("Connection failed, click to refresh"));
        const qint64 firstPause = failedAt.at(1) - failedAt.at(0);
        const qint64 secondPause = failedAt.at(2) - failedAt.at(1);
        // QTimer's coarse timers may fire up to 5 % early.
        QVERIFY2(firstPause >= kFirstPauseMs * 95 / 100, qPrintable(QString::number(firstPause)));
        QVERIFY2(secondPause >= 2 * kFirstPauseMs * 95 / 100, qPrintable(QString::number(secondPause)));
        QVERIFY(secondPause > firstPause);
    }
};

QTEST_MAIN(TestPhoneplacePairingRestart)
#include "tst_phoneplace_pairing_restart.moc"
