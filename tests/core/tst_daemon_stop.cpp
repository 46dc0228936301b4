// SIGINT while the daemon waits on a peer or on the user: it exits at once with 0. The daemon runs in a child of
// this program (--serve <wait>): the central object paired with the fake phone, quit by the termination signals as
// the daemon's own process is, then shut down.
#include "core/rofileservice.h"
#include "core/terminationsignals.h"
#include "fixturefiles.h"
#include "phonelink/rotransservice.h"
#include "sessionharness.h"
#include "utils/randomids.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <memory>

namespace {

// Every wait below would last this long without the stop.
constexpr int kWaitMs = 20000;
constexpr int kExitLimitMs = 3000;
const char kWaiting[] = "waiting";

void announceWaiting()
{
    std::puts(kWaiting);
    std::fflush(stdout);
}

// The phone never answers requests on path; the child announces the wait once the first one arrived.
void silentPhoneRoute(FakePhone& phone, const QByteArray& method, const QByteArray& path)
{
    phone.setReply(method, path, FakeReply::silence());
    phone.setObserver([path](const FakeRequest& request) {
        if (request.path == path) {
            announceWaiting();
        }
    });
}

// Starts the wait the row names; what must outlive it is kept in keep.
bool startWait(SessionHarness& harness, const QString& wait, std::unique_ptr<HttpsCall>& keep)
{
    RoFileService& service = harness.service();
    if (wait == QLatin1String("listing")) {
        silentPhoneRoute(harness.phone(), "GET", "/listcatalog");
        service.listCatalog(QStringLiteral("/DCIM"), 7);
        return true;
    }
    if (wait == QLatin1String("upload")) {
        harness.phone().setReply("POST", "/breakpointTransmission", phoneReply(200, "{}", {{"offSet", "0"}}));
        silentPhoneRoute(harness.phone(), "POST", "/uploadfile");
        const QString file = QDir::homePath() + QStringLiteral("/report.pdf");
        if (!writeFile(file, QByteArray(300 * 1024, 'r'))) {
            return false;
        }
        service.uploadFile(file, 7);
        return true;
    }
    for (int instance = 1; instance <= 3; ++instance) {
        QObject::connect(&harness.transport(instance), &RoTransService::sigQuiklyShareCommitRequest,
                         &harness.transport(instance), &announceWaiting, Qt::DirectConnection);
    }
    const QStringList headers{QStringLiteral("ZidedurEdede-Version: 13"),
                              QStringLiteral("ZidedurEdede-Taskid: %1").arg(uniqueTimestampMs()),
                              QStringLiteral("ZidedurEdede-Ticket: t1"), QStringLiteral("ZidedurEdede-FileNum: 1"),
                              QStringLiteral("ZidedurEdede-Devname: pc")};
    keep = std::make_unique<HttpsCall>(harness.port(), "POST", QStringLiteral("/zidedurededecommit"), headers,
                                       QByteArray("filesType=3"));
    return true;
}

// The child: serves until a termination signal, as the daemon's process does; 2 when the wait could not start.
int serve(int argc, char** argv, const QString& wait)
{
    QApplication application(argc, argv);
    SessionHarness::loadSettings(QStringLiteral("[timers]\nphoneRequestTimeoutMs=%1\nuserAnswerWaitMs=%1\n"
                                                "uploadEndPauseBytesPerSecond=1000\n")
                                     .arg(kWaitMs));
    // Offers from the local network reach the user.
    writeConnectSetting(QStringLiteral("2"), QStringLiteral("1"));
    SessionHarness harness;
    std::unique_ptr<HttpsCall> offer;
    if (!harness.startPaired() || !startWait(harness, wait, offer)) {
        return 2;
    }
    const TerminationSignals quitOnSignal;
    const int code = QApplication::exec();
    harness.service().shutdown();
    return code;
}

} // namespace

class TestDaemonStop : public QObject
{
    Q_OBJECT

private slots:
    void sigintEndsEveryWait_data()
    {
        QTest::addColumn<QString>("wait");
        QTest::newRow("worker waits on a phone that never answers") << QStringLiteral("listing");
        QTest::newRow("upload waits for its reply") << QStringLiteral("upload");
        QTest::newRow("offer waits for the user") << QStringLiteral("offer");
    }

    void sigintEndsEveryWait()
    {
        QFETCH(QString, wait);
        QProcess daemon;
        daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        daemon.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve"), wait});
        QByteArray output;
        QTRY_VERIFY_WITH_TIMEOUT((output += daemon.readAllStandardOutput()).contains(kWaiting) ||
                                     daemon.state() == QProcess::NotRunning,
                                 15000);
        QVERIFY2(output.contains(kWaiting), output.constData());

        QElapsedTimer stopping;
        stopping.start();
        ::kill(pid_t(daemon.processId()), SIGINT);
        QVERIFY(daemon.waitForFinished(kWaitMs));
        const qint64 elapsed = stopping.elapsed();
        QCOMPARE(daemon.exitStatus(), QProcess::NormalExit);
        QCOMPARE(daemon.exitCode(), 0);
        QVERIFY2(elapsed < kExitLimitMs, qPrintable(QStringLiteral("exited after %1 ms").arg(elapsed)));
    }
};

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--serve") == 0) {
        return serve(argc, argv, QString::fromLocal8Bit(argv[2]));
    }
    QApplication application(argc, argv);
    TestDaemonStop test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_daemon_stop.moc"
